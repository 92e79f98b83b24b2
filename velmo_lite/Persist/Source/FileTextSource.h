#pragma once
// A text source with one data file per id in one folder. Loads every readable
// file once, in the constructor; writes and deletes go to the persist queue.
// Ids must be plain file names: empty, ".", "..", names with '/' or '\\' and
// names of temporary files are refused, so no id reaches outside the folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Persist/Source/ACacheTextSource.h"

namespace Tech::Velmo::Persist::Source {

class VELMO_LITE_API FileTextSource : public ACacheTextSource {
public:
    using Bytes = std::vector<std::uint8_t>;

    // `key` absent: plain files.
    FileTextSource(std::string path, std::optional<Bytes> key = std::nullopt);

    const std::string& SavePath() const { return savePath_; }
    const std::optional<Bytes>& Key() const { return key_; }

    // Why `id` cannot name a data file, or empty when it can.
    static std::string RefusalOf(std::string_view id);

protected:
    void OnCreate(const std::string& id, const std::string& text) override;
    void OnUpdate(const std::string& id, const std::string& text) override;
    void OnDelete(const std::string& id) override;
    void checkId(std::string_view id) const override;

private:
    void load();

    std::string savePath_;
    std::optional<Bytes> key_;
};

}  // namespace Tech::Velmo::Persist::Source

#pragma once
// A text source over the engine's preference store: each id is one string
// preference, and "__keys__" lists the source's ids joined with ','.
// Writes are synchronous and saved at once. Ids may not contain ',' and may
// not be "__keys__" itself: either would corrupt the id list.

#include <string>
#include <string_view>

#include "velmo_lite/Persist/Source/ACacheTextSource.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Persist {

class VELMO_STAGE_API PrefsTextSource : public Velmo::Persist::Source::ACacheTextSource {
public:
    static constexpr std::string_view KEYS_NAME = "__keys__";

    // Loads every listed id the store still has.
    PrefsTextSource();

protected:
    void OnCreate(const std::string& name, const std::string& text) override;
    void OnUpdate(const std::string& name, const std::string& text) override;
    void OnDelete(const std::string& name) override;
    void checkId(std::string_view id) const override;

private:
    void saveKeys();
};

}  // namespace Tech::Velmo::Stage::Persist

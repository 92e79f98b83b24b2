/*
 * Holds its own copies of all that one write needs, so Execute can run after the source has
 * changed the value or gone away.
 */
#pragma once
// Writes one data file of a file text source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Persist/IPersistTask.h"

namespace Tech::Velmo::Persist {

class VELMO_LITE_API TextDataSaveTask : public IPersistTask {
public:
    TextDataSaveTask(std::string path, std::string id, std::string text,
                     std::optional<std::vector<std::uint8_t>> key)
        : path_(std::move(path)), id_(std::move(id)), text_(std::move(text)), key_(std::move(key)) {}

    // Together with Folder this names the file the task touches; TextFileDeleteTask reports the
    // same pair for the same file.
    std::string Id() const override { return id_; }
    std::string Folder() const override { return path_; }
    void Execute() override;

private:
    std::string path_, id_, text_;
    std::optional<std::vector<std::uint8_t>> key_;
};

}  // namespace Tech::Velmo::Persist

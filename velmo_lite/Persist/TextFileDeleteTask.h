#pragma once
// Deletes one data file of a file text source. It keeps the source's folder
// rather than the source, so a source that goes away first is no danger.

#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Persist/IPersistTask.h"

namespace Tech::Velmo::Persist {

class VELMO_LITE_API TextFileDeleteTask : public IPersistTask {
public:
    TextFileDeleteTask(std::string savePath, std::string id)
        : savePath_(std::move(savePath)), id_(std::move(id)) {}

    std::string Id() const override { return id_; }
    std::string Folder() const override { return savePath_; }
    void Execute() override;

private:
    std::string savePath_, id_;
};

}  // namespace Tech::Velmo::Persist

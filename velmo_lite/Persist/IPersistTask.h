#pragma once
// One write or delete for the persist worker.

#include <string>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Persist {

class VELMO_LITE_API IPersistTask {
public:
    virtual ~IPersistTask() = default;
    // The id of the data the task writes; consecutive queued tasks with the
    // same id (and Folder) collapse to the last one.
    virtual std::string Id() const = 0;
    // The folder the task writes in. Only consecutive tasks with the same id in
    // the same folder collapse, so two sources that share an id lose no write.
    virtual std::string Folder() const { return {}; }
    virtual void Execute() = 0;
};

}  // namespace Tech::Velmo::Persist

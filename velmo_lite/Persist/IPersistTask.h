#pragma once
// One write or delete for the persist worker.

#include <string>

namespace Tech::Velmo::Persist {

class IPersistTask {
public:
    virtual ~IPersistTask() = default;
    // The id of the data the task writes; consecutive queued tasks with the
    // same id collapse to the last one.
    virtual std::string Id() const = 0;
    virtual void Execute() = 0;
};

}  // namespace Tech::Velmo::Persist

#pragma once
// An engine operation that finishes later (a bundle load, a web request, a
// scene load). It reports progress while it runs and raises its completion
// handlers once, on the main thread, when it is done. Producers subclass it
// (or use it as is) and call SetProgress / Finish from the main thread; work
// finishing on another thread posts Finish to Application::IoContext().

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    using CompletedHandler = std::function<void(AsyncOperation&)>;

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;
    virtual ~AsyncOperation() = default;

    bool IsDone() const { return done_; }
    // 0 to 1; exactly 1 once done.
    float Progress() const { return done_ ? 1.0f : progress_; }
    int Priority = 0;

    // Runs `handler` once when the operation completes; at once when it already has.
    // Returns an id for RemoveCompleted.
    std::uint64_t AddCompleted(CompletedHandler handler);
    void RemoveCompleted(std::uint64_t id);

    // Producer side (main thread).
    void SetProgress(float progress);
    // Marks the operation done and raises the completion handlers in the order
    // they were added. A second call does nothing. A throwing handler does not
    // stop the others; it is reported on the engine log.
    void Finish();

private:
    bool done_ = false;
    float progress_ = 0;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, CompletedHandler>> completed_;
};

}  // namespace Tech::Velmo::Host

/*
 * Tracks one operation's progress and completion and calls its handlers when it finishes. Handlers
 * wait in a list until Finish runs them; one added later runs at once inside AddCompleted.
 * Exceptions are logged per handler, so one failure does not keep the others from running.
 */
#include "host/core/AsyncOperation.h"

#include <algorithm>
#include <exception>
#include <string>

#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

namespace {
void runHandler(const AsyncOperation::CompletedHandler& handler, AsyncOperation& op) {
    try {
        handler(op);
    } catch (const std::exception& e) {
        EngineLog::Error(std::string("Exception in an async operation's completed handler: ") + e.what());
    } catch (...) {
        EngineLog::Error("Exception in an async operation's completed handler");
    }
}
}  // namespace

std::uint64_t AsyncOperation::AddCompleted(CompletedHandler handler) {
    if (!handler) return 0;
    std::uint64_t id = nextId_++;
    if (done_) {
        runHandler(handler, *this);
        return id;
    }
    completed_.emplace_back(id, std::move(handler));
    return id;
}

void AsyncOperation::RemoveCompleted(std::uint64_t id) {
    std::erase_if(completed_, [id](const auto& h) { return h.first == id; });
}

void AsyncOperation::SetProgress(float progress) {
    if (done_) return;
    progress_ = std::clamp(progress, 0.0f, 1.0f);
}

void AsyncOperation::Finish() {
    if (done_) return;
    // Set before the handlers run, so a nested Finish returns at once.
    done_ = true;
    progress_ = 1.0f;
    // Handlers may drop the last reference to this operation.
    auto keep = weak_from_this().lock();
    // Handlers run from a moved-out list, so one that calls RemoveCompleted cannot disturb the
    // loop, nor cancel another handler of this batch.
    auto handlers = std::move(completed_);
    completed_.clear();
    for (const auto& h : handlers) runHandler(h.second, *this);
}

}  // namespace Tech::Velmo::Host

/*
 * Passes an operation's completion to one stored continuation, kept in a block shared with the
 * completion handler, so it can still run after the awaiter is gone. A null operation counts as
 * completed.
 */
#include "velmo_stage/Threads/AsyncOperationAwaiter.h"

namespace Tech::Velmo::Stage::Threads {

AsyncOperationAwaiter::AsyncOperationAwaiter(std::shared_ptr<Host::AsyncOperation> op)
    : asyncOp(std::move(op)), shared_(std::make_shared<Shared>()) {
    if (!asyncOp) return;
    // The operation keeps the continuation alive, as an event keeps its handlers.
    asyncOp->AddCompleted([s = shared_](Host::AsyncOperation&) {
        if (!s->continuation) return;
        auto c = std::move(s->continuation);
        // Emptied before the call, so a continuation registered during it is not wiped.
        s->continuation = nullptr;
        c();
    });
}

bool AsyncOperationAwaiter::IsCompleted() const {
    return !asyncOp || asyncOp->IsDone();
}

void AsyncOperationAwaiter::OnCompleted(std::function<void()> continuation) {
    shared_->continuation = std::move(continuation);
}

}  // namespace Tech::Velmo::Stage::Threads

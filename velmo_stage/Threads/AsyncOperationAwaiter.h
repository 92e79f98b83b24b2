#pragma once
// Lets code wait for an engine asynchronous operation: ask IsCompleted, and
// when it is not, register a continuation with OnCompleted; the continuation
// runs on the main thread when the operation completes. Also usable with
// co_await from any C++20 coroutine whose frames run on the main thread.

#include <coroutine>
#include <functional>
#include <memory>

#include "host/core/AsyncOperation.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Threads {

class VELMO_STAGE_API AsyncOperationAwaiter {
public:
    // Registers for the operation's completion at once.
    explicit AsyncOperationAwaiter(std::shared_ptr<Host::AsyncOperation> asyncOp);

    bool IsCompleted() const;
    // Stores the continuation, replacing an earlier one.
    void OnCompleted(std::function<void()> continuation);
    void GetResult() const {}

    bool await_ready() const { return IsCompleted(); }
    void await_suspend(std::coroutine_handle<> h) {
        OnCompleted([h] { h.resume(); });
    }
    void await_resume() const {}

private:
    struct Shared {
        std::function<void()> continuation;
    };
    std::shared_ptr<Host::AsyncOperation> asyncOp;
    std::shared_ptr<Shared> shared_;
};

}  // namespace Tech::Velmo::Stage::Threads

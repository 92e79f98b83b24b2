#pragma once
// Follows one engine asynchronous operation as a routine: reports progress on
// every step, yields the operation until it is done, then reports 1 and calls
// back with the operation and lets go of everything.

#include <functional>
#include <memory>
#include <type_traits>

#include "host/core/AsyncOperation.h"
#include "host/core/Routine.h"

namespace Tech::Velmo::Stage::Threads {

template <class T>
requires std::is_base_of_v<Host::AsyncOperation, T>
class AsyncOperationWrapper : public Host::IRoutine {
public:
    AsyncOperationWrapper(std::shared_ptr<T> ao_, std::function<void(std::shared_ptr<T>)> callback_ = {},
                          std::function<void(float)> handle_ = {})
        : ao(std::move(ao_)), callback(std::move(callback_)), handle(std::move(handle_)) {}

    bool MoveNext() override {
        current_ = std::monostate{};
        if (!ao) return false;
        if (ao->IsDone()) {
            auto op = std::move(ao);
            auto cb = std::move(callback);
            auto h = std::move(handle);
            ao = nullptr;
            callback = nullptr;
            handle = nullptr;
            if (h) h(1.0f);
            if (cb) cb(op);
            return false;
        }
        if (handle) handle(ao->Progress());
        current_ = std::static_pointer_cast<Host::AsyncOperation>(ao);
        return true;
    }
    Host::YieldInstruction Current() const override { return current_; }

    std::shared_ptr<T> ao;
    std::function<void(std::shared_ptr<T>)> callback;
    std::function<void(float)> handle;

private:
    Host::YieldInstruction current_;
};

}  // namespace Tech::Velmo::Stage::Threads

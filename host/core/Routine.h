#pragma once
// Routines: resumable step sequences that a component runs between frames.
// After each step a routine tells the runner when to resume it:
//   nothing                 -> on the next frame
//   WaitForSeconds{t}       -> once t seconds of scaled game time have passed
//   WaitForSecondsRealtime{t} -> once t seconds of real time have passed
//   an AsyncOperation       -> on the first frame at which it is done
// Write routines as C++20 coroutines returning Routine:
//   Routine Blink(Light* l) { for (;;) { l->Toggle(); co_yield WaitForSeconds{0.5}; } }
// or implement IRoutine by hand for state machines.
//
// A coroutine lambda keeps its captures in the lambda object, which a
// temporary call like `[&]() -> Routine { ... }()` destroys at once. Hand such
// lambdas to MakeRoutine, which keeps the lambda alive with its routine:
//   com->StartRoutine(MakeRoutine([this]() -> Routine { co_yield WaitForSeconds{1}; Fire(); }));

#include <coroutine>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "host/core/AsyncOperation.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API WaitForSeconds {
    double Seconds = 0;
};
struct VELMO_HOST_API WaitForSecondsRealtime {
    double Seconds = 0;
};
// Resume on the next frame (the same as yielding nothing).
struct VELMO_HOST_API NextFrame {};

using YieldInstruction =
    std::variant<std::monostate, WaitForSeconds, WaitForSecondsRealtime, std::shared_ptr<AsyncOperation>>;

class VELMO_HOST_API IRoutine {
public:
    virtual ~IRoutine() = default;
    // Runs the next step; false when the routine has ended. Exceptions end
    // the routine and are reported by the runner.
    virtual bool MoveNext() = 0;
    // What the last step yielded.
    virtual YieldInstruction Current() const = 0;
};

class VELMO_HOST_API Routine : public IRoutine {
public:
    struct promise_type {
        YieldInstruction current;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        std::suspend_always yield_value(std::nullptr_t) noexcept {
            current = std::monostate{};
            return {};
        }
        std::suspend_always yield_value(NextFrame) noexcept {
            current = std::monostate{};
            return {};
        }
        std::suspend_always yield_value(WaitForSeconds w) noexcept {
            current = w;
            return {};
        }
        std::suspend_always yield_value(WaitForSecondsRealtime w) noexcept {
            current = w;
            return {};
        }
        template <class Op>
        requires std::is_base_of_v<AsyncOperation, Op> std::suspend_always yield_value(std::shared_ptr<Op> op)
        noexcept {
            current = std::shared_ptr<AsyncOperation>(std::move(op));
            return {};
        }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Routine() override { reset(); }

    bool MoveNext() override;
    YieldInstruction Current() const override;

    // For StartRoutine, which takes shared routines.
    std::shared_ptr<IRoutine> Share() && { return std::make_shared<Routine>(std::move(*this)); }

    // The coroutine's resume function, which lies in the library that wrote
    // the routine's body (GCC and Clang keep it first in the coroutine frame);
    // nullptr when empty. Tells a reloadable module's routines apart.
    const void* Code() const {
        if (!handle_) return nullptr;
        const void* fn = nullptr;
        std::memcpy(&fn, handle_.address(), sizeof fn);
        return fn;
    }

private:
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    std::coroutine_handle<promise_type> handle_;
};

// A routine made by calling `body` (a callable returning Routine), which is
// kept alive as long as the routine.
template <class F>
requires std::is_invocable_r_v < Routine, std::decay_t<F>
& > std::shared_ptr<IRoutine> MakeRoutine(F&& body) {
    struct Holder : IRoutine {
        std::decay_t<F> fn;
        Routine routine;
        explicit Holder(F&& f) : fn(std::forward<F>(f)), routine(fn()) {}
        bool MoveNext() override { return routine.MoveNext(); }
        YieldInstruction Current() const override { return routine.Current(); }
    };
    return std::make_shared<Holder>(std::forward<F>(body));
}

namespace detail {
struct RoutineState;
}

// A running routine, as returned by Component::StartRoutine. Empty when none was started.
class VELMO_HOST_API RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state) : state_(std::move(state)) {}

    explicit operator bool() const { return static_cast<bool>(state_); }
    // True until the routine ends or is stopped.
    bool IsRunning() const;
    friend bool operator==(const RoutineHandle&, const RoutineHandle&) = default;

    const std::shared_ptr<detail::RoutineState>& State() const { return state_; }

private:
    std::shared_ptr<detail::RoutineState> state_;
};

namespace detail {
struct VELMO_HOST_API RoutineState {
    std::shared_ptr<IRoutine> routine;  // null once ended or stopped
    YieldInstruction wait;
    double resumeAt = 0;                // scaled or real time, by the wait's kind
    unsigned long long yieldFrame = 0;  // the frame in which the last step ran
    bool running = true;
};
}  // namespace detail

inline bool RoutineHandle::IsRunning() const {
    return state_ && state_->running;
}

}  // namespace Tech::Velmo::Host

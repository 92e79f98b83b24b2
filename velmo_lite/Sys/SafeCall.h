/*
 * Every Exectue call goes through the same stages: test the delegate, run it inside a try block
 * and, on a throw, hand the delegate, the current exception and the arguments to report. There the
 * argument count picks a message pattern, ToText turns the arguments into text, ErrorMessage
 * supplies the error text, and the result goes to Log::Error. The action and function overloads
 * differ in whether a value comes back, so a change to one argument count usually has to be
 * repeated in the others.
 */
#pragma once
// SafeCall: run a callback, catch whatever it throws, log the failure with the
// callback's target, method, arguments and a caller-given description, and
// return normally (ExectueFunc returns `defaultValue`). An empty callback does
// nothing. The argument types come from the delegate, so lambdas need the
// delegate type spelled out: SafeCall::ExectueAction<int>(fn, 3, "desc").

#include <fmt/format.h>

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/TextForm.h"

namespace Tech::Velmo::Sys {

// Keeps no state between calls. The limit of five arguments matches the six entries of patterns,
// so a longer overload needs a new pattern as well.
class VELMO_LITE_API SafeCall {
public:
    // Actions of zero to five arguments.
    static void ExectueAction(const Delegate<void()>& action, const char* desc = nullptr) {
        if (!action) return;
        try {
            action();
        } catch (...) {
            // The exception must be captured while this handler is active; afterwards
            // std::current_exception() could return null, and ErrorMessage would then give empty
            // text.
            report(action, std::current_exception(), desc);
        }
    }
    // T1 is deduced from the delegate alone, because type_identity_t keeps p1 out of deduction:
    // with a Delegate<void(long)>, a literal 3 converts to long instead of clashing as int.
    template <class T1>
    static void ExectueAction(const Delegate<void(T1)>& action, std::type_identity_t<T1> p1,
                              const char* desc = nullptr) {
        if (!action) return;
        try {
            action(p1);
        } catch (...) {
            // The action received p1 as a named variable, not moved, so it can still be printed
            // here. When T1 is a non-const reference, the log shows any change the action made
            // before it threw.
            report(action, std::current_exception(), desc, p1);
        }
    }
    template <class T1, class T2>
    static void ExectueAction(const Delegate<void(T1, T2)>& action, std::type_identity_t<T1> p1,
                              std::type_identity_t<T2> p2, const char* desc = nullptr) {
        if (!action) return;
        try {
            action(p1, p2);
        } catch (...) {
            report(action, std::current_exception(), desc, p1, p2);
        }
    }
    template <class T1, class T2, class T3>
    static void ExectueAction(const Delegate<void(T1, T2, T3)>& action, std::type_identity_t<T1> p1,
                              std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                              const char* desc = nullptr) {
        if (!action) return;
        try {
            action(p1, p2, p3);
        } catch (...) {
            report(action, std::current_exception(), desc, p1, p2, p3);
        }
    }
    template <class T1, class T2, class T3, class T4>
    static void ExectueAction(const Delegate<void(T1, T2, T3, T4)>& action, std::type_identity_t<T1> p1,
                              std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                              std::type_identity_t<T4> p4, const char* desc = nullptr) {
        if (!action) return;
        try {
            action(p1, p2, p3, p4);
        } catch (...) {
            report(action, std::current_exception(), desc, p1, p2, p3, p4);
        }
    }
    template <class T1, class T2, class T3, class T4, class T5>
    static void ExectueAction(const Delegate<void(T1, T2, T3, T4, T5)>& action, std::type_identity_t<T1> p1,
                              std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                              std::type_identity_t<T4> p4, std::type_identity_t<T5> p5,
                              const char* desc = nullptr) {
        if (!action) return;
        try {
            action(p1, p2, p3, p4, p5);
        } catch (...) {
            report(action, std::current_exception(), desc, p1, p2, p3, p4, p5);
        }
    }

    // Functions of zero to five arguments.
    template <class R>
    static R ExectueFunc(const Delegate<R()>& func, std::type_identity_t<R> defaultValue = R{},
                         const char* desc = nullptr) {
        // An empty delegate gives the default without a log entry, so the result alone does not
        // tell a caller whether anything ran.
        if (!func) return defaultValue;
        try {
            return func();
        } catch (...) {
            report(func, std::current_exception(), desc);
            return defaultValue;
        }
    }
    // Since desc follows defaultValue, a caller who wants a description must pass a default too.
    // R{} is needed only when the default is omitted, so an R without a default constructor works
    // if a value is given.
    template <class R, class T1>
    static R ExectueFunc(const Delegate<R(T1)>& func, std::type_identity_t<T1> p1,
                         std::type_identity_t<R> defaultValue = R{}, const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(p1);
        } catch (...) {
            report(func, std::current_exception(), desc, p1);
            // With p1 = 3, defaultValue = -1, no desc and a thrown std::runtime_error("bad"), the
            // text ends in "(3) error, desc=, error=bad" and the caller gets -1.
            return defaultValue;
        }
    }
    template <class R, class T1, class T2>
    static R ExectueFunc(const Delegate<R(T1, T2)>& func, std::type_identity_t<T1> p1,
                         std::type_identity_t<T2> p2, std::type_identity_t<R> defaultValue = R{},
                         const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(p1, p2);
        } catch (...) {
            report(func, std::current_exception(), desc, p1, p2);
            return defaultValue;
        }
    }
    template <class R, class T1, class T2, class T3>
    static R ExectueFunc(const Delegate<R(T1, T2, T3)>& func, std::type_identity_t<T1> p1,
                         std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                         std::type_identity_t<R> defaultValue = R{}, const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(p1, p2, p3);
        } catch (...) {
            report(func, std::current_exception(), desc, p1, p2, p3);
            return defaultValue;
        }
    }
    template <class R, class T1, class T2, class T3, class T4>
    static R ExectueFunc(const Delegate<R(T1, T2, T3, T4)>& func, std::type_identity_t<T1> p1,
                         std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                         std::type_identity_t<T4> p4, std::type_identity_t<R> defaultValue = R{},
                         const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(p1, p2, p3, p4);
        } catch (...) {
            report(func, std::current_exception(), desc, p1, p2, p3, p4);
            return defaultValue;
        }
    }
    template <class R, class T1, class T2, class T3, class T4, class T5>
    static R ExectueFunc(const Delegate<R(T1, T2, T3, T4, T5)>& func, std::type_identity_t<T1> p1,
                         std::type_identity_t<T2> p2, std::type_identity_t<T3> p3,
                         std::type_identity_t<T4> p4, std::type_identity_t<T5> p5,
                         std::type_identity_t<R> defaultValue = R{}, const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(p1, p2, p3, p4, p5);
        } catch (...) {
            // Arguments must be listed in call order, since report fills the pattern's fields by
            // position.
            report(func, std::current_exception(), desc, p1, p2, p3, p4, p5);
            return defaultValue;
        }
    }

    // The exception's message: what() of a std::exception, else "unknown exception".
    static std::string ErrorMessage(const std::exception_ptr& ex);

private:
    // The index is the argument count n, so the order of entries matters. Fields {0} and {1} are
    // target and method, {2} to {n+1} the arguments, then {n+2} the description and {n+3} the
    // error. For n = 2, the arguments take {2} and {3}, the description {4} and the error {5}.
    static constexpr std::array<std::string_view, 6> patterns{
        "Execute {0}.{1}() error, desc={2}, error={3}",
        "Execute {0}.{1}({2}) error, desc={3}, error={4}",
        "Execute {0}.{1}({2},{3}) error, desc={4}, error={5}",
        "Execute {0}.{1}({2},{3},{4}) error, desc={5}, error={6}",
        "Execute {0}.{1}({2},{3},{4},{5}) error, desc={6}, error={7}",
        "Execute {0}.{1}({2},{3},{4},{5},{6}) error, desc={7}, error={8}",
    };

    template <class D, class... A>
    static void report(const D& callable, const std::exception_ptr& ex, const char* desc, const A&... args) {
        // fmt::runtime skips the compile-time check of pattern against values, so a field number
        // beyond the n + 4 values supplied would show up only as a fmt::format_error while
        // logging. A null desc becomes empty text because fmt rejects a null C string.
        std::string text =
            fmt::format(fmt::runtime(patterns[sizeof...(A)]), callable.TargetText(), callable.MethodText(),
                        ToText(args)..., desc ? desc : "", ErrorMessage(ex));
        // The exception pointer goes along with the text, so the logger receives the exception
        // itself and not just its message.
        Logger::Log::Error(Logger::LogMessage(text), ex);
    }
};

}  // namespace Tech::Velmo::Sys

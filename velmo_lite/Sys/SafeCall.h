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

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/TextForm.h"

namespace Tech::Velmo::Sys {

class SafeCall {
public:
    template <class... A>
        requires(sizeof...(A) <= 5)
    static void ExectueAction(const Delegate<void(A...)>& action, std::type_identity_t<A>... args,
                              const char* desc = nullptr) {
        if (!action) return;
        try {
            action(args...);
        } catch (...) {
            report(action, std::current_exception(), desc, args...);
        }
    }

    template <class R, class... A>
        requires(sizeof...(A) <= 5 && !std::is_void_v<R>)
    static R ExectueFunc(const Delegate<R(A...)>& func, std::type_identity_t<A>... args,
                         std::type_identity_t<R> defaultValue = R{}, const char* desc = nullptr) {
        if (!func) return defaultValue;
        try {
            return func(args...);
        } catch (...) {
            report(func, std::current_exception(), desc, args...);
            return defaultValue;
        }
    }

    // The exception's message: what() of a std::exception, else "unknown exception".
    static std::string ErrorMessage(const std::exception_ptr& ex);

private:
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
        std::string text = fmt::format(fmt::runtime(patterns[sizeof...(A)]), callable.TargetText(), callable.MethodText(),
                                       ToText(args)..., desc ? desc : "", ErrorMessage(ex));
        Logger::Log::Error(Logger::LogMessage(text), ex);
    }
};

}  // namespace Tech::Velmo::Sys

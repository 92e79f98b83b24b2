#pragma once
// The log facade: the one entry point through which the framework and game
// modules report what happens. Every call captures its caller (member name,
// source file, line) through std::source_location; records below the
// configured level mask are dropped before anything is formatted.
//
//   Log::Info("Connected");
//   Log::Info("Connected to {0}:{1}", host, port);      // formatted only when it passes
//   Log::Error("Save failed", std::current_exception());
//   Log::Error(std::current_exception(), "Save {0} failed", id);

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogAppender.h"
#include "velmo_lite/Logger/ILogTagsGetter.h"
#include "velmo_lite/Logger/LogConfig.h"
#include "velmo_lite/Logger/VelmoLogType.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Logger {

// A message: text, or an object whose text form is taken only when the record passes.
class VELMO_LITE_API LogMessage {
public:
    LogMessage(std::nullptr_t) {}
    LogMessage(const char* text) : text_(text ? text : "") {}
    LogMessage(std::string_view text) : text_(text) {}
    LogMessage(const std::string& text) : text_(text) {}
    LogMessage(const Sys::Object& obj) : obj_(&obj) {}
    template <class T>
        requires std::is_base_of_v<Sys::Object, T>
    LogMessage(const std::shared_ptr<T>& obj) : obj_(obj.get()) {}

    std::string Text() const { return obj_ ? obj_->ToString() : std::string(text_); }

private:
    std::string_view text_;
    const Sys::Object* obj_ = nullptr;
};

// The identity of the calling code. An absent caller has no name, no file and line -1.
struct VELMO_LITE_API LogCaller {
    const char* Function = nullptr;  // the compiler's full function signature
    const char* File = nullptr;
    int Line = -1;

    static LogCaller From(const std::source_location& loc) {
        return LogCaller{loc.function_name(), loc.file_name(), static_cast<int>(loc.line())};
    }
    // The member name alone ("OnFrame"), cut out of the function signature.
    std::string MemberName() const;
};

// A format string that also captures where the call was made.
template <class... Args>
struct LogFormat {
    fmt::format_string<Args...> Format;
    std::source_location Location;

    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval LogFormat(const S& s, std::source_location loc = std::source_location::current())
        : Format(s), Location(loc) {}
};

class VELMO_LITE_API Log {
public:
    using Loc = std::source_location;

    static void Debug(const LogMessage& msg, const Loc& loc = Loc::current()) {
        Record(VelmoLogType::Debug, msg, nullptr, LogCaller::From(loc));
    }
    static void Info(const LogMessage& msg, const Loc& loc = Loc::current()) {
        Record(VelmoLogType::Info, msg, nullptr, LogCaller::From(loc));
    }
    static void Warn(const LogMessage& msg, const Loc& loc = Loc::current()) {
        Record(VelmoLogType::Warn, msg, nullptr, LogCaller::From(loc));
    }
    static void Error(const LogMessage& msg, const std::exception_ptr& ex = nullptr, const Loc& loc = Loc::current()) {
        Record(VelmoLogType::Error, msg, ex, LogCaller::From(loc));
    }

    template <class... Args>
        requires(sizeof...(Args) > 0)
    static void Debug(LogFormat<std::type_identity_t<Args>...> f, Args&&... args) {
        Formatted(VelmoLogType::Debug, nullptr, f, std::forward<Args>(args)...);
    }
    template <class... Args>
        requires(sizeof...(Args) > 0)
    static void Info(LogFormat<std::type_identity_t<Args>...> f, Args&&... args) {
        Formatted(VelmoLogType::Info, nullptr, f, std::forward<Args>(args)...);
    }
    template <class... Args>
        requires(sizeof...(Args) > 0)
    static void Warn(LogFormat<std::type_identity_t<Args>...> f, Args&&... args) {
        Formatted(VelmoLogType::Warn, nullptr, f, std::forward<Args>(args)...);
    }
    template <class First, class... Args>
        requires(!std::is_same_v<std::decay_t<First>, std::exception_ptr>)
    static void Error(LogFormat<std::type_identity_t<First>, std::type_identity_t<Args>...> f, First&& first,
                      Args&&... args) {
        Formatted(VelmoLogType::Error, nullptr, f, std::forward<First>(first), std::forward<Args>(args)...);
    }
    template <class... Args>
    static void Error(const std::exception_ptr& ex, LogFormat<std::type_identity_t<Args>...> f, Args&&... args) {
        Formatted(VelmoLogType::Error, ex, f, std::forward<Args>(args)...);
    }

    // The explicit form: a level, a message, an exception and a caller given by hand.
    static void Record(VelmoLogType type, const LogMessage& msg, const std::exception_ptr& ex, const LogCaller& caller);

    // Whether a record of this level from this caller would pass the filter.
    static bool Passes(VelmoLogType type, const LogCaller& caller);

    // Empties the appender list, then adds `appender`.
    static void SetAppender(std::shared_ptr<ILogAppender> appender);
    // Appends `appender`; adding one twice delivers each record to it twice.
    static void AddAppender(std::shared_ptr<ILogAppender> appender);
    // An empty tag sets the default mask; otherwise the tag's mask.
    static void AddConfig(std::string_view tag, int mask);
    // Replaces the tags getter; an absent getter keeps the previous one.
    static void SetTagsGetter(std::shared_ptr<ILogTagsGetter> getter);

    // Not part of the call convention: reading the current state (tests, tools).
    static const LogConfig& Config();
    // Error records delivered with an exception since the process started:
    // failures the framework contained (a throwing listener, frame item,
    // plug-in). A reloader watches it over a new module's start.
    static std::uint64_t ExceptionRecords();

private:
    template <class... Args>
    static void Formatted(VelmoLogType type, const std::exception_ptr& ex, const LogFormat<Args...>& f,
                          auto&&... args) {
        const LogCaller caller = LogCaller::From(f.Location);
        if (!Passes(type, caller)) return;
        const std::string text = fmt::format(f.Format, std::forward<decltype(args)>(args)...);
        deliver(type, text, ex, caller);
    }
    static void deliver(VelmoLogType type, std::string_view text, const std::exception_ptr& ex, const LogCaller& caller);
};

}  // namespace Tech::Velmo::Logger

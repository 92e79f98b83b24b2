#pragma once
// The boot module's own logging: straight to the engine's log, prefixed with
// the object's simple class name, and only at the levels its marker allows.

#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

#include "boot/Export.h"
#include "boot/ILog.h"

class VELMO_BOOT_API LogExtension {
public:
    // Information, only for an ILog.
    static void Log(const ILogNone* log, std::string_view msg);
    // Warning, only for an ILogWarn; a present `e` adds " **** " and its full text.
    static void LogWarn(const ILogNone* log, std::string_view msg, const std::exception_ptr& e = nullptr);
    // Error, only for an ILogError.
    static void LogError(const ILogNone* log, std::string_view msg, const std::exception_ptr& e = nullptr);

    static void Log(const ILogNone& log, std::string_view msg) { Log(&log, msg); }
    static void LogWarn(const ILogNone& log, std::string_view msg, const std::exception_ptr& e = nullptr) {
        LogWarn(&log, msg, e);
    }
    static void LogError(const ILogNone& log, std::string_view msg, const std::exception_ptr& e = nullptr) {
        LogError(&log, msg, e);
    }

    // The type registry's simple name of a type, or the last segment of its C++ name.
    static std::string SimpleClassName(const std::type_info& type);
    // Type, message and inner exceptions of `e`, one per line.
    static std::string FullText(const std::exception_ptr& e);
};

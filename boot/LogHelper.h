#pragma once
// Named logging for boot code without a log marker: "<color=cyan>[name]</color> msg"
// straight to the engine's log.

#include <exception>
#include <string>
#include <string_view>

#include "boot/Export.h"

class VELMO_BOOT_API LogHelper {
public:
    explicit LogHelper(std::string name) : name_(std::move(name)) {}

    static void Log(std::string_view name, std::string_view msg);
    // A present `e` adds ": " and its message.
    static void LogWarn(std::string_view name, std::string_view msg, const std::exception_ptr& e = nullptr);
    static void LogError(std::string_view name, std::string_view msg, const std::exception_ptr& e = nullptr);

    void Log(std::string_view msg) const { Log(name_, msg); }
    void LogWarn(std::string_view msg, const std::exception_ptr& e = nullptr) const { LogWarn(name_, msg, e); }
    void LogError(std::string_view msg, const std::exception_ptr& e = nullptr) const { LogError(name_, msg, e); }

    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

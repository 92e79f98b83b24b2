/*
 * Builds one coloured line from a caller-given name and message and sends it to the engine's log,
 * with no filtering by level. For example, name "Boot", message "load failed" and an exception
 * text "no file" end in "[Boot]</color> load failed: no file".
 */
#include "boot/LogHelper.h"

#include "host/core/EngineLog.h"
#include "support/ExceptionText.h"

using Tech::Velmo::Host::EngineLog;

namespace {
std::string text(std::string_view name, std::string_view msg, const std::exception_ptr& e) {
    std::string out = "<color=cyan>[";
    out += name;
    out += "]</color> ";
    out += msg;
    if (e) {
        out += ": ";
        out += Tech::Velmo::Support::ExceptionText(e);
    }
    return out;
}
}  // namespace

void LogHelper::Log(std::string_view name, std::string_view msg) { EngineLog::Info(text(name, msg, nullptr)); }

void LogHelper::LogWarn(std::string_view name, std::string_view msg, const std::exception_ptr& e) {
    EngineLog::Warning(text(name, msg, e));
}

void LogHelper::LogError(std::string_view name, std::string_view msg, const std::exception_ptr& e) {
    EngineLog::Error(text(name, msg, e));
}

/*
 * Filters a message by the marker type of the object that logs it, adds the class name and any
 * exception text, and hands the line to the engine's log.
 */
#include "boot/LogExtension.h"

#include "host/core/EngineLog.h"
#include "velmo_lite/Logger/LoggerUtils.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_lite/Sys/TypeNames.h"

using Tech::Velmo::Host::EngineLog;

namespace {
std::string prefixed(const ILogNone& log, std::string_view msg) {
    std::string text = "<color=cyan>[";
    // typeid on a reference to a polymorphic type gives the object's dynamic type, so the prefix
    // names the concrete class and not the marker.
    text += LogExtension::SimpleClassName(typeid(log));
    text += "]</color> ";
    text += msg;
    return text;
}

std::string withException(std::string text, const std::exception_ptr& e) {
    if (e) {
        text += " **** ";
        text += LogExtension::FullText(e);
    }
    return text;
}
}  // namespace

std::string LogExtension::SimpleClassName(const std::type_info& type) {
    if (const auto* t = Tech::Velmo::Sys::TypeRegistry::Find(type)) return t->Name();
    return Tech::Velmo::Sys::TypeNames::SimpleName(type);
}

std::string LogExtension::FullText(const std::exception_ptr& e) {
    std::string text;
    Tech::Velmo::Logger::LoggerUtils::AppendException(text, e, "");
    const auto sep = Tech::Velmo::Logger::LoggerUtils::LineSeparator;
    // Drops a leading line separator, so that the exception text continues the message's line
    // after " **** ".
    if (text.compare(0, sep.size(), sep) == 0) text.erase(0, sep.size());
    return text;
}

void LogExtension::Log(const ILogNone* log, std::string_view msg) {
    // A null log fails this cast too, so it prints nothing and is never dereferenced below.
    if (!dynamic_cast<const ILog*>(log)) return;
    EngineLog::Info(prefixed(*log, msg));
}

void LogExtension::LogWarn(const ILogNone* log, std::string_view msg, const std::exception_ptr& e) {
    if (!dynamic_cast<const ILogWarn*>(log)) return;
    EngineLog::Warning(withException(prefixed(*log, msg), e));
}

void LogExtension::LogError(const ILogNone* log, std::string_view msg, const std::exception_ptr& e) {
    if (!dynamic_cast<const ILogError*>(log)) return;
    EngineLog::Error(withException(prefixed(*log, msg), e));
}

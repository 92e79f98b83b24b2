/*
 * Builds one text per record and hands it to the engine's log in a single write, after picking the
 * severity from the level. The message "started" with location "Boot" gives the level word
 * followed by "started ... Boot".
 */
#include "velmo_stage/Logger/AndroidLogAppender.h"

#include <string>

#include "host/core/EngineLog.h"
#include "velmo_lite/Logger/LoggerUtils.h"

namespace Tech::Velmo::Stage::Logger {

using Tech::Velmo::Logger::LoggerUtils;
using Tech::Velmo::Logger::VelmoLogType;

void AndroidLogAppender::Record(VelmoLogType type, std::string_view msg, std::string_view location,
                                const std::exception_ptr& ex) {
    Host::EngineLogSeverity severity;
    switch (type) {
        case VelmoLogType::Debug:
        case VelmoLogType::Info:
            severity = Host::EngineLogSeverity::Information;
            break;
        case VelmoLogType::Warn:
            severity = Host::EngineLogSeverity::Warning;
            break;
        case VelmoLogType::Error:
            severity = Host::EngineLogSeverity::Error;
            break;
        default:
            // The record's message is dropped here; only the number of the unknown level is
            // logged.
            Host::EngineLog::Error("Unknown log type : " + std::to_string(static_cast<int>(type)));
            return;
    }
    std::string text(LoggerUtils::PaddedLevelWord(type));
    text += msg;
    text += " ... ";
    text += location;
    // An exception passed with a lower level is left out, and a null one adds nothing to an Error.
    if (type == VelmoLogType::Error && ex) LoggerUtils::AppendException(text, ex, "\t");
    Host::EngineLog::Write(severity, text);
}

}  // namespace Tech::Velmo::Stage::Logger

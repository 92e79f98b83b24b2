/*
 * Puts a coloured level word in front of the text from FormatLog and picks the engine log call by
 * level. A level outside the enum is still written with its message, marked [UNKNOWN].
 */
#include "velmo_stage/Logger/StageLogAppender.h"

#include <string>

#include "host/core/EngineLog.h"
#include "velmo_lite/Logger/LoggerUtils.h"

namespace Tech::Velmo::Stage::Logger {

using Host::EngineLog;
using Tech::Velmo::Logger::LoggerUtils;
using Tech::Velmo::Logger::VelmoLogType;

namespace {
// The views point at string literals, so they stay valid after the return. With no default in the
// switch, an unlisted value falls through to the last line.
std::string_view markupWord(VelmoLogType type) {
    switch (type) {
        case VelmoLogType::Debug: return "<color=lime>[DEBUG]</color> ";
        case VelmoLogType::Info: return "<color=cyan>[INFO]</color> ";
        case VelmoLogType::Warn: return "<color=yellow>[WARN]</color> ";
        case VelmoLogType::Error: return "<color=red>[ERROR]</color> ";
    }
    return "<color=white>[UNKNOWN]</color> ";
}
}  // namespace

void StageLogAppender::Record(VelmoLogType type, std::string_view msg, std::string_view location,
                              const std::exception_ptr& ex) {
    std::string text(markupWord(type));
    // The exception is handed over at each level, not just for Error.
    text += LoggerUtils::FormatLog(type, msg, ex, false, location);
    if (type == VelmoLogType::Warn) EngineLog::Warning(text);
    else if (type == VelmoLogType::Error) EngineLog::Error(text);
    else EngineLog::Info(text);
}

}  // namespace Tech::Velmo::Stage::Logger

/*
 * Joins the padded level word and the message, then sends the text through the engine log call
 * that matches the level.
 */
#include "velmo_stage/Logger/EngineLogText.h"

#include <fmt/format.h>

#include <string>

#include "host/core/EngineLog.h"
#include "velmo_lite/Logger/LoggerUtils.h"

namespace Tech::Velmo::Stage::Logger::detail {

using Host::EngineLog;
using Tech::Velmo::Logger::LoggerUtils;
using Tech::Velmo::Logger::VelmoLogType;

void WritePaddedRecord(VelmoLogType type, std::string_view msg, const std::exception_ptr& ex) {
    std::string text(LoggerUtils::PaddedLevelWord(type));
    text += msg;
    switch (type) {
        case VelmoLogType::Debug:
        case VelmoLogType::Info: EngineLog::Info(text); return;
        case VelmoLogType::Warn: EngineLog::Warning(text); return;
        case VelmoLogType::Error:
            // Only Error uses ex; at the other levels it is left out of the text.
            LoggerUtils::AppendException(text, ex, "\t");
            EngineLog::Error(text);
            return;
    }
    // Reached only by a value outside the cases above; the text already built is dropped and just
    // the number is logged.
    EngineLog::Error(fmt::format("Unknown log type : {0}", static_cast<int>(type)));
}

}  // namespace Tech::Velmo::Stage::Logger::detail

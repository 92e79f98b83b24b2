#pragma once

#include "velmo_lite/Logger/ILogAppender.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Logger {

// The engine console's appender: a level word in colour markup
// ("<color=cyan>[INFO]</color> ") and the formatted record without time.
// Warn goes out as a warning, Error as an error, everything else as information.
class VELMO_STAGE_API StageLogAppender : public Tech::Velmo::Logger::ILogAppender {
public:
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;
};

}  // namespace Tech::Velmo::Stage::Logger

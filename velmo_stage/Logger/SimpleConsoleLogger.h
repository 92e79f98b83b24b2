#pragma once

#include "velmo_lite/Logger/ILogAppender.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Logger {

// A plain console appender on the engine's log: padded level word and message,
// no time and no location; Error records add the exception chain indented by
// a tab. Debug and Info go out as information.
class VELMO_STAGE_API SimpleConsoleLogger : public Tech::Velmo::Logger::ILogAppender {
public:
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;
};

}  // namespace Tech::Velmo::Stage::Logger

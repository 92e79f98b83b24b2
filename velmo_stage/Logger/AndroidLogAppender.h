#pragma once
// Writes records to the engine's log: a padded level word, the message,
// " ... " and the location; Error records add the exception chain indented by
// one tab. Debug and Info go out as information, Warn as warning, Error as error.

#include "velmo_lite/Logger/ILogAppender.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Logger {

class VELMO_STAGE_API AndroidLogAppender : public Tech::Velmo::Logger::ILogAppender {
public:
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;
};

}  // namespace Tech::Velmo::Stage::Logger

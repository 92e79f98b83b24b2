#pragma once

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogAppender.h"

namespace Tech::Velmo::Logger {

// The default appender: level word, time stamp and text as one line on standard output.
class VELMO_LITE_API SimpleLogger : public ILogAppender {
public:
    void Record(VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;
};

}  // namespace Tech::Velmo::Logger

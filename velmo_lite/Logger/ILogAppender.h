#pragma once

#include <exception>
#include <string_view>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/VelmoLogType.h"

namespace Tech::Velmo::Logger {

// Receives every record that passes the facade's filter. `msg` is the
// message's text form (empty when absent), `location` is "file:line:member()"
// or empty when the record has none, `ex` the attached exception or null.
// Records may arrive from any thread: each appender guards its own output.
class VELMO_LITE_API ILogAppender {
public:
    virtual ~ILogAppender() = default;
    virtual void Record(VelmoLogType type, std::string_view msg, std::string_view location,
                        const std::exception_ptr& ex) = 0;
};

}  // namespace Tech::Velmo::Logger

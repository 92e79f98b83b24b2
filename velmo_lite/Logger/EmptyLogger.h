/*
 * Implements the appender interface with an empty body, so records are accepted but leave no
 * output.
 */
#pragma once

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogAppender.h"

namespace Tech::Velmo::Logger {

// Drops every record.
class VELMO_LITE_API EmptyLogger : public ILogAppender {
public:
    void Record(VelmoLogType, std::string_view, std::string_view, const std::exception_ptr&) override {}
};

}  // namespace Tech::Velmo::Logger

#pragma once

#include "velmo_lite/Logger/ILogAppender.h"

namespace Tech::Velmo::Logger {

// Drops every record.
class EmptyLogger : public ILogAppender {
public:
    void Record(VelmoLogType, std::string_view, std::string_view, const std::exception_ptr&) override {}
};

}  // namespace Tech::Velmo::Logger

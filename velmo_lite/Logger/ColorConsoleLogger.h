#pragma once

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogAppender.h"

namespace Tech::Velmo::Logger {

// Standard output with the level word coloured (ANSI), the text in the
// default colour. The whole record is written under the stdout lock, so the
// prefix and its text stay together when threads log at once.
class VELMO_LITE_API ColorConsoleLogger : public ILogAppender {
public:
    ColorConsoleLogger() = default;
    ColorConsoleLogger(bool showTime, bool showLocation) : showTime_(showTime), showLocation_(showLocation) {}

    void Record(VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;

    // The bytes one record prints (tests, tools).
    std::string Render(VelmoLogType type, std::string_view msg, std::string_view location,
                       const std::exception_ptr& ex) const;

private:
    bool showTime_ = false;
    bool showLocation_ = false;
};

}  // namespace Tech::Velmo::Logger

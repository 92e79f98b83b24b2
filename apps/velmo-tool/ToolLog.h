#pragma once
// The tool's log goes to standard error, one line per record (level word,
// text, exception chain), so standard output carries only data.

#include <cstdio>
#include <memory>
#include <string>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Logger/LoggerUtils.h"

namespace velmo::tool {

class StderrAppender : public Tech::Velmo::Logger::ILogAppender {
public:
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view,
                const std::exception_ptr& ex) override {
        using Tech::Velmo::Logger::LoggerUtils;
        std::string line(LoggerUtils::LevelWord(type));
        line += LoggerUtils::FormatLog(type, msg, ex, false, {});
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

// Installs the standard-error appender; `verbose` lets debug records through.
inline void LogToStderr(bool verbose = false) {
    using namespace Tech::Velmo::Logger;
    Log::SetAppender(std::make_shared<StderrAppender>());
    if (verbose) Log::AddConfig("", LogConst::LOG_TYPE_ALL);
}

}  // namespace velmo::tool

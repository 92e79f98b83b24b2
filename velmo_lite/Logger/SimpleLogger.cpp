#include "velmo_lite/Logger/SimpleLogger.h"

#include <cstdio>

#include "velmo_lite/Logger/LoggerUtils.h"

namespace Tech::Velmo::Logger {

void SimpleLogger::Record(VelmoLogType type, std::string_view msg, std::string_view /*location*/,
                          const std::exception_ptr& ex) {
    std::string line(LoggerUtils::LevelWord(type));
    line += LoggerUtils::FormatLog(type, msg, ex, true, {});
    line += '\n';
    // One write per record keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace Tech::Velmo::Logger

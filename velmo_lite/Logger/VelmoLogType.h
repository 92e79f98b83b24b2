#pragma once

namespace Tech::Velmo::Logger {

// Log levels are single bits, so a set of levels is a mask.
enum class VelmoLogType : int {
    Debug = 1,
    Info = 2,
    Warn = 4,
    Error = 8,
};

}  // namespace Tech::Velmo::Logger

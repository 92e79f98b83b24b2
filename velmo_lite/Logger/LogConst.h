#pragma once

namespace Tech::Velmo::Logger {

struct LogConst {
    static constexpr int LOG_TYPE_NONE = 0;
    static constexpr int LOG_TYPE_ALL = 15;
    static constexpr int LOG_TYPE_NO_DEBUG = 14;
};

}  // namespace Tech::Velmo::Logger

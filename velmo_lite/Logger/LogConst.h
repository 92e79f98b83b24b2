/*
 * Level masks built from the VelmoLogType bits: 15 is 1+2+4+8, and 14 leaves out Debug's 1.
 */
#pragma once

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Logger {

struct VELMO_LITE_API LogConst {
    static constexpr int LOG_TYPE_NONE = 0;
    static constexpr int LOG_TYPE_ALL = 15;
    static constexpr int LOG_TYPE_NO_DEBUG = 14;
};

}  // namespace Tech::Velmo::Logger

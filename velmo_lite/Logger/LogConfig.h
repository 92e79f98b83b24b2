#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Logger/VelmoLogType.h"

namespace Tech::Velmo::Logger {

// The level filter: a mask per tag, and a default mask for calls whose tags
// have no entry.
class VELMO_LITE_API LogConfig {
public:
    std::unordered_map<std::string, int> Levels;
    int DefaultLevel = LogConst::LOG_TYPE_NO_DEBUG;

    // An empty tag sets the default mask; any other sets (or replaces) the tag's mask.
    void Add(std::string_view tag, int mask);
    // The first tag with an entry decides alone; otherwise the default mask.
    bool Check(const std::vector<std::string>* tags, VelmoLogType type) const;
};

}  // namespace Tech::Velmo::Logger

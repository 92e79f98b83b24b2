/*
 * Tests a level's bit against a mask: the first tag found in Levels supplies it, otherwise
 * DefaultLevel does.
 */
#include "velmo_lite/Logger/LogConfig.h"

namespace Tech::Velmo::Logger {

void LogConfig::Add(std::string_view tag, int mask) {
    if (tag.empty()) {
        DefaultLevel = mask;
        return;
    }
    Levels.insert_or_assign(std::string(tag), mask);
}

bool LogConfig::Check(const std::vector<std::string>* tags, VelmoLogType type) const {
    const int bit = static_cast<int>(type);
    if (tags && !Levels.empty()) {
        for (const auto& tag : *tags) {
            auto it = Levels.find(tag);
            // A tag's mask replaces the default, so a mask of 0 silences that tag entirely.
            if (it != Levels.end()) return (bit & it->second) != 0;
        }
    }
    return (bit & DefaultLevel) != 0;
}

}  // namespace Tech::Velmo::Logger

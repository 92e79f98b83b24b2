#pragma once

#include <cstdint>
#include <string>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Algo::String {

// One occurrence of a keyword; Pos and Length count UTF-16 units.
struct VELMO_LITE_API KeywordsTableResult {
    std::int32_t Pos = 0;
    std::int32_t Length = 0;
    std::string Keyword;

    // "3:abc"
    std::string ToString() const { return std::to_string(Pos) + ":" + Keyword; }
    bool operator==(const KeywordsTableResult&) const = default;
};

}  // namespace Tech::Velmo::Algo::String

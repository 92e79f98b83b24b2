/*
 * Numbers the languages from 1 to 11, with 0 for unknown and MaxValue one past the last.
 */
#pragma once

#include <cstdint>

namespace Tech::Velmo::I18n {

enum class LanguageType : std::int32_t {
    Unknown = 0,
    Chinese = 1,
    English = 2,
    ChineseTraditional = 3,
    Japanese = 4,
    Korean = 5,
    Spanish = 6,
    French = 7,
    German = 8,
    Greek = 9,
    Russian = 10,
    Italian = 11,
    MaxValue = 12,
};

}  // namespace Tech::Velmo::I18n

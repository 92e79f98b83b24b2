#pragma once
// Fast checks over UTF-8 text: well-formedness and length in UTF-16 units
// (the unit in which the framework's texts count characters).

#include <cstddef>
#include <string>
#include <string_view>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Algo::String {

class VELMO_LITE_API Utf8Text {
public:
    // Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
    static bool IsValid(std::string_view text);
    // Number of UTF-16 units: one per code point, two above U+FFFF. Expects valid text.
    static std::size_t Utf16Length(std::string_view text);
    // The text itself when valid; otherwise a copy in `storage` with each
    // malformed sequence replaced by U+FFFD.
    static std::string_view Valid(std::string_view text, std::string& storage);
};

}  // namespace Tech::Velmo::Algo::String

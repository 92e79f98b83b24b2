#pragma once
// White space as the framework's text formats see it: the Unicode white-space
// characters (tab to CR, space, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000), found in UTF-8 text.

#include <cstddef>
#include <string_view>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Algo::String {

class VELMO_LITE_API WhiteSpace {
public:
    // Byte length of the white-space character at text[pos], or 0.
    static std::size_t At(std::string_view text, std::size_t pos);
    // Byte length of the white-space character that ends at text[end - 1], or 0.
    static std::size_t Before(std::string_view text, std::size_t end);
    // Length of the leading white space.
    static std::size_t LeadingLength(std::string_view text);
    static std::string_view Trim(std::string_view text);
    static std::string_view TrimStart(std::string_view text);
    static std::string_view TrimEnd(std::string_view text);
    // Whether the text is empty or white space only.
    static bool IsBlank(std::string_view text) { return LeadingLength(text) == text.size(); }
};

}  // namespace Tech::Velmo::Algo::String

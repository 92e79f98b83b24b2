#pragma once
// Reads one localisation text into key-text pairs.
//
//   #key=text        one single-line entry (key up to the first '=', not trimmed)
//   #key             opens a multi-line entry; its text is the following lines
//   line one         that do not begin with '#', joined with "\n"
//   ###              ends a multi-line entry (so does the next '#' line or the end)
//
// Lines are trimmed before they are looked at; other lines are comments.

#include <string>
#include <string_view>
#include <unordered_map>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::I18n {

class VELMO_LITE_API I18nParser {
public:
    std::unordered_map<std::string, std::string> Values;

    I18nParser() = default;
    // Adds the entries of `text`; a key defined twice is logged and the later text wins.
    void Parse(std::string_view text);

private:
    void store(std::string key, std::string text);
};

}  // namespace Tech::Velmo::I18n

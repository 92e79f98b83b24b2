#pragma once
// JSON for the hand-written scripts that drive a headless run (input and
// platform scripts). nlohmann's parser stops at a NUL byte as if the text
// ended there and keeps the last of two members with one name; a script with
// either is damaged or crafted, so both are refused here.
//
//   std::string why;
//   auto doc = StrictJson::Parse(line, why, 16);  // discarded, with `why`, when refused

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Tech::Velmo::Host {

class StrictJson {
public:
    // The document, or a discarded value with the reason in `error`: "not JSON (...)",
    // "contains a NUL byte", "duplicate member \"x\"" or "nested too deeply (...)".
    static nlohmann::json Parse(std::string_view text, std::string& error, int maxDepth);
};

}  // namespace Tech::Velmo::Host

#include "host/assets/AssetJson.h"

#include <stdexcept>
#include <string>

namespace Tech::Velmo::Host {

nlohmann::json ParseAssetJson(std::string_view text, const AssetJsonLimits& limits) {
    if (text.size() > limits.MaxBytes)
        throw std::runtime_error("JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                                 std::to_string(limits.MaxBytes));
    // One pass over the bytes measures the nesting before any tree is built
    // (brackets inside strings do not count); the parser then checks the rest.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limits.MaxDepth)
                throw std::runtime_error("JSON nested deeper than " + std::to_string(limits.MaxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nlohmann::json::parse(text.begin(), text.end());
}

}  // namespace Tech::Velmo::Host

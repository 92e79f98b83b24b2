/*
 * Turns outside text into a JSON tree, or throws before an oversized text reaches the parser or a
 * container opens too deep.
 */
#include "host/AssetJson.h"

#include <stdexcept>
#include <string>

namespace Tech::Velmo::Host {

nlohmann::json ParseAssetJson(std::string_view text, const AssetJsonLimits& limits) {
    if (text.size() > limits.MaxBytes)
        throw std::runtime_error("JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                                 std::to_string(limits.MaxBytes));
    // The callback sees every nesting level as it opens; stop before the tree grows deeper.
    auto guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // The outermost container opens at depth 0, so with a limit of 64 the 65th nested one, at
        // depth 64, throws.
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
            depth >= limits.MaxDepth)
            throw std::runtime_error("JSON nested deeper than " + std::to_string(limits.MaxDepth) + " levels");
        // True keeps the value; false would drop it from the tree.
        return true;
    };
    return nlohmann::json::parse(text.begin(), text.end(), guard);
}

}  // namespace Tech::Velmo::Host

#pragma once
// JSON from asset files and bundle descriptions: outside input, so the
// nesting depth and the text size are capped before anything is built.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API AssetJsonLimits {
    std::size_t MaxBytes = 16u << 20;
    int MaxDepth = 64;
};

// Parses `text`; throws std::runtime_error naming the cap, or nlohmann's
// parse error, for text that is too large, nested too deeply or malformed.
VELMO_HOST_API nlohmann::json ParseAssetJson(std::string_view text, const AssetJsonLimits& limits = {});

}  // namespace Tech::Velmo::Host

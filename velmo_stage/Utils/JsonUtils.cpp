/*
 * Turns a dynamically typed value into a JSON node by probing for one held type after another; the
 * first match decides the node's kind.
 */
#include "velmo_stage/Utils/JsonUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tech::Velmo::Stage::Utils {

std::optional<nlohmann::json> JsonUtils::ToNode(const Msg::MsgValue& val) {
    // Tested first, so a null becomes an absent result and not a text node from the fallback at
    // the end.
    if (val.IsNull()) return std::nullopt;
    if (auto* v = val.Get<std::int32_t>()) return nlohmann::json(*v);
    if (auto* v = val.Get<std::int64_t>()) return nlohmann::json(*v);
    // JSON floats are stored as double, so 0.1f comes out as roughly 0.10000000149.
    if (auto* v = val.Get<float>()) return nlohmann::json(*v);
    if (auto* v = val.Get<double>()) return nlohmann::json(*v);
    if (auto* v = val.Get<std::uint8_t>()) return nlohmann::json(*v);
    if (auto* v = val.Get<std::string>()) return nlohmann::json(*v);
    if (auto* v = val.Get<bool>()) return nlohmann::json(*v);
    if (auto* v = val.Get<std::vector<std::int32_t>>()) return nlohmann::json(*v);
    if (auto* v = val.Get<std::vector<std::string>>()) return nlohmann::json(*v);
    return nlohmann::json(val.ToString());
}

}  // namespace Tech::Velmo::Stage::Utils

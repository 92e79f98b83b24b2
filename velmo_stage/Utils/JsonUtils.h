#pragma once
// Plain values as JSON tree nodes.

#include <nlohmann/json.hpp>

#include <optional>

#include "velmo_lite/Msg/MsgValue.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API JsonUtils {
public:
    // Absent for a null value; numbers (32/64-bit integers and floats, bytes),
    // strings, booleans, arrays of 32-bit integers or of strings as such;
    // anything else as a string node of its text form.
    static std::optional<nlohmann::json> ToNode(const Msg::MsgValue& val);
};

}  // namespace Tech::Velmo::Stage::Utils

#pragma once
// VelmoLiteExtension: the host's vector types read out of messages.
//   auto pos = VelmoLiteExtension::GetVector2(msg, "scenePos");
// A missing key is logged by MsgData::GetData; a null value gives the zero
// vector silently; a value of any other type is logged and gives zero.

#include <string_view>

#include "host/core/Vector2.h"
#include "host/core/Vector2Int.h"
#include "host/core/Vector3.h"
#include "host/core/Vector3Int.h"
#include "velmo_lite/Msg/MsgData.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API VelmoLiteExtension {
public:
    VelmoLiteExtension() = delete;

    static Host::Vector2 GetVector2(const Msg::MsgData& msg, std::string_view propName);
    static Host::Vector3 GetVector3(const Msg::MsgData& msg, std::string_view propName);
    static Host::Vector2Int GetVector2Int(const Msg::MsgData& msg, std::string_view propName);
    static Host::Vector3Int GetVector3Int(const Msg::MsgData& msg, std::string_view propName);
};

}  // namespace Tech::Velmo::Stage

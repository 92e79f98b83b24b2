#pragma once
// The answer of one HTTP packet exchange: the packets, and the extra text
// when the answer carried one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API HttpPacketResult {
public:
    std::vector<std::shared_ptr<Velmo::Net::GameDataPacket>> Packets;
    std::optional<std::string> Extra;
};

}  // namespace Tech::Velmo::Stage

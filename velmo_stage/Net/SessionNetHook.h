#pragma once
// Puts the framework's sockets and message deliveries (velmo_lite) behind
// the engine's session tap: while a recording or a replay runs, dials,
// received bytes, socket descriptions and delivered message names go
// through host/core/SessionTap. Install after the tap starts; uninstall
// before it ends.

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API SessionNetHook {
public:
    static void Install();
    static void Uninstall();
};

}  // namespace Tech::Velmo::Stage

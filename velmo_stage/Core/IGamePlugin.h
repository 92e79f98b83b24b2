#pragma once

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

// A plug-in of the game-logic module ("Assembly-Logic"). The engine creates
// every registered plug-in class once, in registration order, through its
// parameterless constructor, then calls InitPlugin on each.
class VELMO_STAGE_API IGamePlugin {
public:
    virtual ~IGamePlugin() = default;
    virtual void InitPlugin() = 0;
};

}  // namespace Tech::Velmo::Stage::Core

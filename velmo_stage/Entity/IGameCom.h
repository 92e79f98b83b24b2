#pragma once
// IGameCom: a component of a game entity. Components are held by
// std::shared_ptr (an entity's list owns them); create them with
// GameEntity::NewCom or std::make_shared.

#include <memory>

#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity {

class GameEntity;

class VELMO_STAGE_API IGameCom : public Sys::Object, public std::enable_shared_from_this<IGameCom> {
public:
    // The component has been attached to `entity` (never null).
    virtual void OnInit(GameEntity* entity) = 0;
    // The entity is being destroyed; release what the component holds.
    virtual void OnDestroy() = 0;
};

}  // namespace Tech::Velmo::Stage::Entity

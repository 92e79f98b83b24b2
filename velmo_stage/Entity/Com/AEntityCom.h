#pragma once
// AEntityCom: base of plain entity components. It remembers its entity
// weakly, so a component that outlives its entity (held by the frame bus, for
// one) never reaches a dead object.

#include <memory>

#include "velmo_stage/Entity/IGameCom.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API AEntityCom : public IGameCom {
public:
    // Stores the entity; derived classes that override it call it first.
    void OnInit(GameEntity* entity) override;
    void OnDestroy() override = 0;

    // The owning entity, or null once it is gone (or before OnInit).
    std::shared_ptr<GameEntity> Entity() const { return entity.lock(); }

protected:
    std::weak_ptr<GameEntity> entity;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

/*
 * Stores the owning entity weakly and registers the type under IGameCom.
 */
#include "velmo_stage/Entity/Com/AEntityCom.h"

#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Entity/GameEntity.h"

namespace Tech::Velmo::Stage::Entity::Com {

void AEntityCom::OnInit(GameEntity* e) {
    // A null entity clears the reference.
    entity = e ? e->weak_from_this() : std::weak_ptr<GameEntity>();
}

}  // namespace Tech::Velmo::Stage::Entity::Com

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::AEntityCom, Tech::Velmo::Stage::Entity::IGameCom)

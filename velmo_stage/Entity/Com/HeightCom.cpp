/*
 * Hangs a child node under the entity's scene node and moves it to express height.
 */
#include "velmo_stage/Entity/Com/HeightCom.h"

#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/StageExtension.h"

namespace Tech::Velmo::Stage::Entity::Com {

void HeightCom::OnInit(GameEntity* entity) {
    // Needs a non-null entity.
    auto com = entity->GetOrNewCom<SceneNodeCom>();
    goCom = com;
    GO(com ? StageExtension::GetOrNewChild(com->GO().get(), HeightRootName) : nullptr);
}

void HeightCom::OnDestroy() {
    if (auto go = GO()) {
        // Cleared first, so GO() no longer returns the node while it is destroyed.
        GO(nullptr);
        Host::SceneNode::Destroy(go);
    }
}

float HeightCom::Height() const {
    const auto& go = GO();
    return go ? go->LocalPosition().z : 0.0f;
}

void HeightCom::Height(float value) {
    const auto& go = GO();
    if (!go) return;
    const Host::Vector3 p = go->LocalPosition();
    // Height(2) on a child at (1, 0, 0) gives (1, 2, 2), and Height() then reads 2 from z.
    go->SetLocalPosition({p.x, value, value});
}

}  // namespace Tech::Velmo::Stage::Entity::Com

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::HeightCom,
                    Tech::Velmo::Stage::Entity::Com::SceneNodeComBase, Tech::Velmo::Stage::Entity::IGameCom)

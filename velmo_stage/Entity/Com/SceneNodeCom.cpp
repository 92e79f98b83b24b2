/*
 * Gives an entity its scene node: one handed over, one cloned from a template, or a new one made
 * in OnInit. The component destroys that node in OnDestroy, even when it was handed over.
 */
#include "velmo_stage/Entity/Com/SceneNodeCom.h"

#include <fmt/format.h>

#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/StageExtension.h"

namespace Tech::Velmo::Stage::Entity::Com {

SceneNodeCom::SceneNodeCom(std::shared_ptr<Host::SceneNode> go) {
    GO(std::move(go));
}

SceneNodeCom::SceneNodeCom(const Host::SceneNode& go, const Host::Vector3& pos) {
    auto clone = Host::SceneNode::Instantiate(go);
    if (clone) clone->SetPosition(pos);
    GO(std::move(clone));
}

void SceneNodeCom::OnInit(GameEntity* entity) {
    // Creates a node only when the constructor supplied none.
    if (!GO()) GO(Host::SceneNode::Create());
    // Renames a supplied node too, so its earlier name is lost.
    GO()->SetName(entity->ID());
}

void SceneNodeCom::OnDestroy() {
    if (auto go = GO()) {
        GO(nullptr);
        Host::SceneNode::Destroy(go);
    }
}

void SceneNodeCom::SetParent(Host::SceneNode* go) {
    if (GO()) GO()->SetParent(go, true);
}

std::string SceneNodeCom::ToString() const {
    const auto& go = GO();
    // The pointer can still be held after the node was destroyed elsewhere, so null alone is not
    // enough.
    if (!go || go->IsDestroyed()) return "<Destroyed>";
    return fmt::format("SceneNodeCom(name={0},pos={1})", StageExtension::FullName(go.get()), go->Position());
}

}  // namespace Tech::Velmo::Stage::Entity::Com

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::SceneNodeComBase)
VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::SceneNodeCom,
                    Tech::Velmo::Stage::Entity::Com::SceneNodeComBase, Tech::Velmo::Stage::Entity::IGameCom)

#pragma once
// SceneNodeCom: gives an entity its scene node and destroys the node with the
// entity. The node is made empty when the component is attached, passed in,
// or cloned from a template; it is named after the entity.
//
//   hero->AddCom(std::make_shared<SceneNodeCom>(heroTemplate, Vector3{1, 0, 2}));

#include <memory>
#include <string>

#include "host/scene/SceneNode.h"
#include "host/core/Vector3.h"
#include "velmo_stage/Entity/Com/SceneNodeComBase.h"
#include "velmo_stage/Entity/IGameCom.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API SceneNodeCom : public SceneNodeComBase, public IGameCom {
public:
    // No node yet: OnInit makes an empty one.
    SceneNodeCom() = default;
    // Uses `go` itself.
    explicit SceneNodeCom(std::shared_ptr<Host::SceneNode> go);
    // A new clone of the template `go`, at world position `pos`.
    SceneNodeCom(const Host::SceneNode& go, const Host::Vector3& pos);

    void OnInit(GameEntity* entity) override;
    // Destroys the node (if it is not gone already) and forgets it.
    void OnDestroy() override;

    // Makes the node a child of `go`, keeping its world placement.
    void SetParent(Host::SceneNode* go);

    // "<Destroyed>" without a node, else "SceneNodeCom(name=Root.hero,pos=(1.00, 0.00, 2.00))".
    std::string ToString() const override;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

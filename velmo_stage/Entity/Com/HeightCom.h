#pragma once
// HeightCom: a child node "height_root" under the entity's SceneNodeCom node
// whose height can be set on its own, for things that hover or jump. Its
// `GO` is that child; attaching it adds a SceneNodeCom when there is none.

#include <memory>

#include "velmo_stage/Entity/Com/SceneNodeCom.h"
#include "velmo_stage/Entity/Com/SceneNodeComBase.h"
#include "velmo_stage/Entity/IGameCom.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API HeightCom : public SceneNodeComBase, public IGameCom {
public:
    static constexpr const char* HeightRootName = "height_root";

    void OnInit(GameEntity* entity) override;
    // Destroys "height_root" and forgets it.
    void OnDestroy() override;

    // The entity's SceneNodeCom.
    std::shared_ptr<SceneNodeCom> GOCom() const { return goCom.lock(); }

    // The child's local z; 0 without a node.
    float Height() const;
    // Sets both the local y and the local z of the child; x stays.
    void Height(float value);

private:
    std::weak_ptr<SceneNodeCom> goCom;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

#pragma once
// SceneNodeProxy: an engine component that reports its scene node's life to
// an entity, on the entity's own dispatcher (messages without a record), and
// destroys the entity when the node is destroyed:
//
//   node->AddComponent<SceneNodeProxy>()->Init(hero);
//   hero->AddListener(SceneNodeProxy::Event_OnDestroy, ...);

#include <memory>

#include "host/core/Component.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity {
class GameEntity;
}

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API SceneNodeProxy : public Host::Component {
public:
    static constexpr const char* Event_OnStart = "SceneNodeCom:OnStrt";
    static constexpr const char* Event_OnDestroy = "SceneNodeCom:OnDestroy";
    static constexpr const char* Event_OnEnable = "SceneNodeCom:OnEnable";
    static constexpr const char* Event_OnDisable = "SceneNodeCom:OnDisable";

    // Stores the entity; sends Event_OnEnable when the component is enabled,
    // then Event_OnStart.
    void Init(const std::shared_ptr<GameEntity>& entity);
    // The entity, or null (none set, forgotten on destruction, or gone).
    std::shared_ptr<GameEntity> Entity() const { return entity.lock(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    // Forgets the entity first, then sends Event_OnDestroy and destroys it, so
    // the entity's destruction cannot come back here.
    void OnDestroy() override;

private:
    void send(const char* name) const;
    // Weak: the registry owns live entities; the node must not keep one alive.
    std::weak_ptr<GameEntity> entity;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

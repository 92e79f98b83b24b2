#include "velmo_stage/Entity/Com/SceneNodeProxy.h"

#include "host/core/ComponentRegistry.h"
#include "velmo_stage/Entity/GameEntity.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Stage::Entity::Com::SceneNodeProxy)

namespace Tech::Velmo::Stage::Entity::Com {

void SceneNodeProxy::Init(const std::shared_ptr<GameEntity>& e) {
    entity = e;
    if (Enabled()) send(Event_OnEnable);
    send(Event_OnStart);
}

void SceneNodeProxy::send(const char* name) const {
    if (auto e = entity.lock()) e->SendMsg(name);
}

void SceneNodeProxy::OnEnable() {
    send(Event_OnEnable);
}

void SceneNodeProxy::OnDisable() {
    send(Event_OnDisable);
}

void SceneNodeProxy::OnDestroy() {
    // This strong reference keeps the entity alive through both calls below.
    auto e = entity.lock();
    if (!e) return;
    entity.reset();
    e->SendMsg(Event_OnDestroy);
    e->Destroy();
}

}  // namespace Tech::Velmo::Stage::Entity::Com

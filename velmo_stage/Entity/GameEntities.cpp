#include "velmo_stage/Entity/GameEntities.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Entity {

using ::Tech::Velmo::Logger::Log;

namespace {

struct Registry {
    GameEntities::EntityMap entities;
    // Inner tables keyed by the entity object itself.
    std::unordered_map<std::string, std::unordered_map<const GameEntity*, std::shared_ptr<GameEntity>>> tags;
};

Registry& registry() {
    return Core::EngineContext::State<Registry>();
}

}  // namespace

void GameEntities::Add(const std::shared_ptr<GameEntity>& entity) {
    if (!entity) return;
    auto& r = registry();
    auto it = r.entities.find(entity->ID());
    if (it != r.entities.end() && it->second != entity) {
        Log::Error("Repeated Entity : " + entity->ID());
        auto older = it->second;  // keeps it alive through its own Destroy
        older->Destroy();
    }
    r.entities.insert_or_assign(entity->ID(), entity);
}

void GameEntities::Remove(const GameEntity* entity) {
    // An entity may outlive its run's registry.
    auto* found = Core::EngineContext::Find<Registry>();
    if (!entity || !found) return;
    auto& r = *found;
    auto it = r.entities.find(entity->ID());
    // Only this entity's own entry: a newer entity under the same identifier stays.
    if (it != r.entities.end() && it->second.get() == entity) r.entities.erase(it);
}

std::shared_ptr<GameEntity> GameEntities::Get(std::string_view id) {
    auto& r = registry();
    auto it = r.entities.find(id);
    return it == r.entities.end() ? nullptr : it->second;
}

std::shared_ptr<GameEntity> GameEntities::GetOrNew(const std::string& id) {
    if (auto e = Get(id)) return e;
    return GameEntity::New(id);
}

const GameEntities::EntityMap& GameEntities::GetEntitiesEnumerator() {
    return registry().entities;
}

void GameEntities::DestroyAll() {
    std::vector<std::shared_ptr<GameEntity>> snapshot;
    for (const auto& [id, e] : registry().entities) snapshot.push_back(e);
    for (const auto& e : snapshot) e->Destroy();
}

void GameEntities::AddTag(GameEntity* entity, const std::string& tag) {
    if (!entity || entity->IsDestroyed() || tag.empty()) return;
    auto owner = entity->weak_from_this().lock();
    if (!owner) return;  // not owned by shared_ptr: nothing to index it by
    registry().tags[tag].insert_or_assign(entity, std::move(owner));
}

void GameEntities::RemoveTag(const GameEntity* entity, const std::string& tag) {
    auto* found = Core::EngineContext::Find<Registry>();
    if (!entity || tag.empty() || !found) return;
    auto& tags = found->tags;
    auto it = tags.find(tag);
    if (it == tags.end()) return;
    // Dropping the index's reference must not end the entity while we use it.
    std::shared_ptr<GameEntity> keep;
    auto inner = it->second.find(entity);
    if (inner != it->second.end()) {
        keep = std::move(inner->second);
        it->second.erase(inner);
    }
    if (it->second.empty()) tags.erase(it);
}

std::optional<std::vector<std::shared_ptr<GameEntity>>> GameEntities::FindWithTag(const std::string& tag) {
    if (tag.empty()) return std::nullopt;
    std::vector<std::shared_ptr<GameEntity>> out;
    auto& tags = registry().tags;
    auto it = tags.find(tag);
    if (it != tags.end())
        for (const auto& [key, e] : it->second) out.push_back(e);
    return out;
}

}  // namespace Tech::Velmo::Stage::Entity

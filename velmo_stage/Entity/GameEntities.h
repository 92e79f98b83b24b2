#pragma once
// GameEntities: the process-wide registry of live entities, by identifier,
// with an index of their tags. It owns its entities until they are
// destroyed. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity {

class VELMO_STAGE_API GameEntities {
public:
    using EntityMap = std::map<std::string, std::shared_ptr<GameEntity>, std::less<>>;

    GameEntities() = delete;

    // Registers the entity under its identifier; an entity registered before
    // under the same identifier is logged as a duplicate and destroyed.
    static void Add(const std::shared_ptr<GameEntity>& entity);
    // Removes the identifier's entry when it is this entity.
    static void Remove(const GameEntity* entity);
    static std::shared_ptr<GameEntity> Get(std::string_view id);
    // Get, or a new registered GameEntity(id).
    static std::shared_ptr<GameEntity> GetOrNew(const std::string& id);
    // The registry, by identifier; it must not change while being walked.
    static const EntityMap& GetEntitiesEnumerator();
    static std::size_t Count() { return GetEntitiesEnumerator().size(); }
    // Destroys every registered entity (a snapshot is taken first).
    static void DestroyAll();

    // The tag index; normally reached through the entity's own tag operations.
    static void AddTag(GameEntity* entity, const std::string& tag);
    static void RemoveTag(const GameEntity* entity, const std::string& tag);
    // Nullopt for an empty tag; else a new list of the entities with the tag.
    static std::optional<std::vector<std::shared_ptr<GameEntity>>> FindWithTag(const std::string& tag);

    // The registered entities whose MainCom is a T (or derives from it), in registry order.
    template <class T>
    static std::vector<std::shared_ptr<GameEntity>> FindWithMainCom() {
        std::vector<std::shared_ptr<GameEntity>> out;
        for (const auto& [id, e] : GetEntitiesEnumerator())
            if (std::dynamic_pointer_cast<T>(e->MainCom())) out.push_back(e);
        return out;
    }
};

}  // namespace Tech::Velmo::Stage::Entity

#pragma once
// GameEntity: a named bag of ordered components with tags, and a message
// dispatcher of its own. Every entity is listed in GameEntities under its
// identifier from its creation until Destroy().
//
// Entities are owned by std::shared_ptr; make them with GameEntity::New (or
// GameEntities::GetOrNew), which registers them:
//   auto hero = GameEntity::New("hero", {"player"});
//   auto boss = GameEntity::New<Boss>("boss");       // a derived entity class
// An entity made with std::make_shared directly is not registered.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Sys/IDestroyable.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Entity/IGameCom.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Entity {

class VELMO_STAGE_API GameEntity : public Msg::MsgDispatcher,
                   public Sys::IDestroyable,
                   public std::enable_shared_from_this<GameEntity> {
public:
    // Generated identifiers: "GameEntity_" + IDIndex, which then counts up.
    static std::uint32_t IDIndex;

    GameEntity();
    explicit GameEntity(std::string id);
    GameEntity(std::string id, const std::vector<std::string>& tags);
    ~GameEntity() override;

    // Makes an entity of class E (GameEntity by default) and registers it.
    template <class E = GameEntity, class... Args>
    static std::shared_ptr<E> New(Args&&... args) {
        static_assert(std::is_base_of_v<GameEntity, E>, "entities derive from GameEntity");
        auto e = std::make_shared<E>(std::forward<Args>(args)...);
        registerEntity(e);
        return e;
    }
    static std::shared_ptr<GameEntity> New(std::string id, const std::vector<std::string>& tags) {
        return New<GameEntity>(std::move(id), tags);
    }

    const std::string& ID() const { return id_; }
    bool IsDestroyed() const override { return isDestroyed_; }

    // Attaches the component (the same instance may be attached twice and is
    // then initialised twice). Null for a null component or a destroyed entity.
    std::shared_ptr<IGameCom> AddCom(std::shared_ptr<IGameCom> com);

    // Creates a component with its parameterless constructor and attaches it.
    // By type object (a type registered with VELMO_REGISTER_TYPE, deriving
    // from IGameCom), by registered name, or by type parameter. Null when the
    // type is null, the entity is destroyed or creation fails (logged).
    std::shared_ptr<IGameCom> NewCom(const Sys::Type* comType);
    std::shared_ptr<IGameCom> NewCom(std::string_view comTypeName);
    template <class T>
    std::shared_ptr<T> NewCom() {
        static_assert(std::is_base_of_v<IGameCom, T>, "components implement IGameCom");
        if (isDestroyed_) return nullptr;
        std::shared_ptr<T> com;
        try {
            com = std::make_shared<T>();
        } catch (...) {
            logCreateError(Sys::TypeNames::FullNameOf<T>());
            return nullptr;
        }
        attach(com);
        return com;
    }

    // The first component, in attachment order, that is the type or derives
    // from it (or implements it). By type object this sees registered
    // component classes (and the exact class of unregistered ones).
    std::shared_ptr<IGameCom> GetCom(const Sys::Type* comType) const;
    template <class T>
    std::shared_ptr<T> GetCom() const {
        for (const auto& c : coms)
            if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
        return nullptr;
    }
    std::shared_ptr<IGameCom> GetOrNewCom(const Sys::Type* comType) {
        auto c = GetCom(comType);
        return c ? c : NewCom(comType);
    }
    template <class T>
    std::shared_ptr<T> GetOrNewCom() {
        auto c = GetCom<T>();
        return c ? c : NewCom<T>();
    }
    bool HasCom(const Sys::Type* comType) const { return GetCom(comType) != nullptr; }
    template <class T>
    bool HasCom() const {
        return GetCom<T>() != nullptr;
    }

    // The first attached component, or null.
    std::shared_ptr<IGameCom> MainCom() const { return coms.empty() ? nullptr : coms.front(); }
    // The components in attachment order.
    const std::vector<std::shared_ptr<IGameCom>>& GetComsEnumerator() const { return coms; }

    void AddTag(const std::string& tag);
    void RemoveTag(const std::string& tag);
    bool HasTag(const std::string& tag) const;
    // A new list of the tags (kept after Destroy).
    std::vector<std::string> Tags() const { return {tags.begin(), tags.end()}; }

    // Ends the entity once: stops a delivery to it, drops its listeners, takes
    // it out of the tag index and the registry, then calls OnDestroy on each
    // component in order (errors are logged) and empties the component list.
    void Destroy() override;

    // "Tech.Velmo.Stage.Entity.GameEntity(id,ComA,ComB)".
    std::string ToString() const override;

private:
    static void registerEntity(const std::shared_ptr<GameEntity>& entity);
    void attach(const std::shared_ptr<IGameCom>& com);
    void logCreateError(const std::string& typeName, std::exception_ptr ex = std::current_exception()) const;

    std::string id_;
    bool isDestroyed_ = false;
    std::vector<std::shared_ptr<IGameCom>> coms;
    std::set<std::string> tags;
};

}  // namespace Tech::Velmo::Stage::Entity

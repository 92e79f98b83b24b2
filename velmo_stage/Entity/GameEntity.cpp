#include "velmo_stage/Entity/GameEntity.h"

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Entity/GameEntities.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Stage::Entity {

using ::Tech::Velmo::Logger::Log;

namespace {

// The type or one of its registered bases, at any depth.
bool derivesFrom(const Sys::Type* type, const Sys::Type* base) {
    if (!type) return false;
    // Comparing the index too lets two Type objects for the same class match.
    if (type == base || type->Index() == base->Index()) return true;
    // A type that lists itself as a base is skipped, or the recursion would not end.
    for (const Sys::Type* b : type->Bases())
        if (b != type && derivesFrom(b, base)) return true;
    return false;
}

}  // namespace

std::uint32_t GameEntity::IDIndex = 0;

GameEntity::GameEntity() : GameEntity("GameEntity_" + std::to_string(IDIndex++)) {}

GameEntity::GameEntity(std::string id) : id_(std::move(id)) {}

GameEntity::GameEntity(std::string id, const std::vector<std::string>& tagList) : GameEntity(std::move(id)) {
    // Indexed once the entity is registered (it needs an owner first).
    for (const auto& t : tagList)
        if (!t.empty()) tags.insert(t);
}

GameEntity::~GameEntity() = default;

// The constructor only fills the tag set. The index entries are made here because
// GameEntities::AddTag needs a shared_ptr owner it can lock.
void GameEntity::registerEntity(const std::shared_ptr<GameEntity>& entity) {
    GameEntities::Add(entity);
    for (const auto& t : entity->tags) GameEntities::AddTag(entity.get(), t);
}

std::shared_ptr<IGameCom> GameEntity::AddCom(std::shared_ptr<IGameCom> com) {
    if (!com || isDestroyed_) return nullptr;
    attach(com);
    return com;
}

void GameEntity::attach(const std::shared_ptr<IGameCom>& com) {
    // Listed before OnInit runs, so GetCom can already find the component from there, and it stays
    // attached even when OnInit throws.
    coms.push_back(com);
    try {
        com->OnInit(this);
    } catch (...) {
        const auto ex = std::current_exception();
        Log::Error("Call OnInit() error, id=" + id_ + ", comType=" + com->GetTypeFullName() +
                       ", error=" + Sys::SafeCall::ErrorMessage(ex),
                   ex);
    }
}

// Callers leave ex to its default, current_exception(), which holds an exception only while one is
// being handled, so call this from a catch block.
void GameEntity::logCreateError(const std::string& typeName, std::exception_ptr ex) const {
    Log::Error("Create component error, id=" + id_ + ", comType=" + typeName, ex);
}

std::shared_ptr<IGameCom> GameEntity::NewCom(const Sys::Type* comType) {
    if (!comType || isDestroyed_) return nullptr;
    std::shared_ptr<IGameCom> com;
    // The two checks throw so that they end in the same log entry as a failing constructor.
    try {
        if (!comType->Is<IGameCom>())
            throw std::invalid_argument(comType->FullName() + " is not an IGameCom");
        if (!comType->CanCreate())
            throw std::invalid_argument(comType->FullName() + " has no parameterless constructor");
        com = comType->CreateAs<IGameCom>();
    } catch (...) {
        logCreateError(comType->FullName());
        return nullptr;
    }
    if (!com) return nullptr;
    attach(com);
    return com;
}

std::shared_ptr<IGameCom> GameEntity::NewCom(std::string_view comTypeName) {
    const Sys::Type* type = Sys::TypeRegistry::Find(comTypeName);
    if (!type) {
        if (comTypeName.empty() || isDestroyed_) return nullptr;
        // Thrown and caught on the spot to give logCreateError a current exception to report.
        try {
            throw std::invalid_argument("no registered type " + std::string(comTypeName));
        } catch (...) {
            logCreateError(std::string(comTypeName));
        }
        return nullptr;
    }
    return NewCom(type);
}

std::shared_ptr<IGameCom> GameEntity::GetCom(const Sys::Type* comType) const {
    if (!comType) return nullptr;
    for (const auto& c : coms) {
        const std::type_index index(typeid(*c));
        if (index == comType->Index()) return c;
        if (derivesFrom(Sys::TypeRegistry::FindIndex(index), comType)) return c;
    }
    return nullptr;
}

void GameEntity::AddTag(const std::string& tag) {
    if (isDestroyed_ || tag.empty() || tags.contains(tag)) return;
    tags.insert(tag);
    GameEntities::AddTag(this, tag);
}

void GameEntity::RemoveTag(const std::string& tag) {
    if (tag.empty() || !tags.contains(tag)) return;
    tags.erase(tag);
    // Keep this last: dropping the index's reference ends the entity if nothing else owns it.
    GameEntities::RemoveTag(this, tag);
}

bool GameEntity::HasTag(const std::string& tag) const {
    return !tag.empty() && tags.contains(tag);
}

void GameEntity::Destroy() {
    if (isDestroyed_) return;
    // Set first, so a nested Destroy from a component returns at once.
    isDestroyed_ = true;
    // The registry and the tag index may hold the last references: stay
    // alive to the end of this call, and to the end of a delivery in progress.
    auto self = weak_from_this().lock();
    KeepAliveWhileSending(self);

    CancelCurrentMsg();
    ClearListener();
    // Calls the index directly, because the member RemoveTag would erase from the set being
    // walked.
    for (const auto& t : tags) GameEntities::RemoveTag(this, t);
    GameEntities::Remove(this);

    // coms stays filled during the walk over this copy, so a component can still reach the others
    // through GetCom in its OnDestroy. An instance attached twice gets OnDestroy twice.
    const auto list = coms;
    for (const auto& c : list) {
        try {
            c->OnDestroy();
        } catch (...) {
            const auto ex = std::current_exception();
            Log::Error(ex, "Destroy {0} in {1} error : {2}", c->ToString(), id_, Sys::SafeCall::ErrorMessage(ex));
        }
    }
    coms.clear();
}

// After Destroy the component list is empty, so only the identifier remains between the
// parentheses.
std::string GameEntity::ToString() const {
    std::string out = GetTypeFullName();
    out += '(';
    out += id_;
    for (const auto& c : coms) {
        out += ',';
        out += c->GetTypeName();
    }
    out += ')';
    return out;
}

}  // namespace Tech::Velmo::Stage::Entity

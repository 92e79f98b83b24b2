/*
 * Keeps the recognisers and drives them in list order on the engine's pre-frame beat. Construction
 * subscribes; Stop or destruction unsubscribes, and isActive_ keeps either from happening twice.
 * GetOrNewEvent hands out an existing recogniser before creating one.
 */
#include "velmo_stage/InputEvent/InputEventManager.h"

#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::InputEvent {

using Core::VelmoEngine;

namespace {
bool derivedFrom(const Sys::Type* t, const Sys::Type* base) {
    if (t == base) return true;
    for (const Sys::Type* b : t->Bases())
        if (derivedFrom(b, base)) return true;
    return false;
}
}  // namespace

InputEventManager::InputEventManager() {
    Start();
}

InputEventManager::~InputEventManager() {
    Stop();
}

void InputEventManager::Start() {
    if (isActive_) return;
    VelmoEngine::BEAT_BY_PRE_FRAME.Add(VELMO_FN(this, &InputEventManager::Beat));
    isActive_ = true;
}

void InputEventManager::Stop() {
    if (!isActive_) return;
    VelmoEngine::BEAT_BY_PRE_FRAME.Remove(VELMO_FN(this, &InputEventManager::Beat));
    isActive_ = false;
}

std::shared_ptr<IInputEvent> InputEventManager::GetOrNewEvent(const Sys::Type* type) {
    if (!type) return nullptr;
    for (const auto& e : events) {
        // Matches the recogniser's runtime type, so asking for a base type returns the first
        // derived one.
        const Sys::Type* t = Sys::TypeRegistry::Find(typeid(*e));
        if (t && derivedFrom(t, type)) return e;
    }
    auto e = type->CreateAs<IInputEvent>();
    if (e) events.push_back(e);
    return e;
}

void InputEventManager::Beat() {
    // Walks by index with a copied pointer because a recogniser may add events, which can
    // reallocate the list.
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::shared_ptr<IInputEvent> e = events[i];
        if (e) e->Beat();
    }
}

}  // namespace Tech::Velmo::Stage::InputEvent

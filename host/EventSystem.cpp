#include "host/EventSystem.h"

#include "host/ComponentRegistry.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(EventSystem)
VELMO_HOST_COMPONENT(StandaloneInputModule)

namespace {
std::weak_ptr<EventSystem>& current() {
    static std::weak_ptr<EventSystem> c;
    return c;
}
}  // namespace

std::shared_ptr<EventSystem> EventSystem::Current() {
    auto c = current().lock();
    return c && c->IsActiveAndEnabled() ? c : nullptr;
}

void EventSystem::OnEnable() { current() = std::static_pointer_cast<EventSystem>(shared_from_this()); }

void EventSystem::OnDisable() {
    if (current().lock().get() == this) current().reset();
}

}  // namespace Tech::Velmo::Host

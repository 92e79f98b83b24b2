/*
 * Holds the behaviour shared by graphics: the event system is told when the raycast flag changes
 * or the component is enabled or disabled, and clones receive the colour and flag.
 */
#include "host/render/Graphic.h"

#include "host/core/ComponentRegistry.h"
#include "host/input/EventSystem.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(Graphic)

void Graphic::SetRaycastTarget(bool value) {
    // Setting the same value again marks nothing.
    if (raycastTarget_ == value) return;
    raycastTarget_ = value;
    EventSystem::MarkUIChanged();
}

void Graphic::OnEnable() {
    EventSystem::MarkUIChanged();
}

void Graphic::OnDisable() {
    EventSystem::MarkUIChanged();
}

void Graphic::CopyGraphicTo(Graphic& other) const {
    other.color_ = color_;
    other.raycastTarget_ = raycastTarget_;
}

std::shared_ptr<Component> Graphic::CloneComponent() const {
    auto c = std::make_shared<Graphic>();
    CopyGraphicTo(*c);
    return c;
}

}  // namespace Tech::Velmo::Host

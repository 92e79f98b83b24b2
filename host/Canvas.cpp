/*
 * Tracks the enabled canvases and fits root canvases to the screen. Enabling a canvas lists it and
 * drives its RectTransform to ScreenSize(). The setters, enabling and disabling also call
 * EventSystem::MarkUIChanged(), which makes the next UI raycast rebuild its target list.
 */
#include "host/Canvas.h"

#include <optional>

#include <algorithm>

#include "host/ComponentRegistry.h"
#include "host/EventSystem.h"
#include "host/Screen.h"
#include "host/RectTransform.h"
#include "host/SceneNode.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(Canvas)
VELMO_HOST_COMPONENT(CanvasRenderer)

namespace {
// Non-owning pointers in enable order: OnEnable appends and OnDisable erases. EventSystem uses the
// index to break sorting ties.
std::vector<Canvas*>& canvases() {
    static std::vector<Canvas*> all;
    return all;
}
// Set by SetScreenSize; otherwise root canvases fill the host's screen.
std::optional<Vector2>& screenOverride() {
    static std::optional<Vector2> size;
    return size;
}
}  // namespace

void Canvas::SetRenderMode(RenderMode mode) {
    renderMode_ = mode;
    EventSystem::MarkUIChanged();
}
void Canvas::SetSortingOrder(int order) {
    sortingOrder_ = order;
    EventSystem::MarkUIChanged();
}
void Canvas::SetOverrideSorting(bool value) {
    overrideSorting_ = value;
    EventSystem::MarkUIChanged();
}

bool Canvas::IsRootCanvas() const {
    return RootCanvas() == this;
}

// Climbs to the top and keeps the last enabled canvas met, so the outermost one wins. With none
// above, the canvas is its own root, so the result is never null.
Canvas* Canvas::RootCanvas() const {
    const Canvas* root = this;
    for (SceneNode* n = Node() ? Node()->Parent() : nullptr; n; n = n->Parent())
        for (const auto& c : n->GetComponents<Canvas>())
            if (c->IsActiveAndEnabled()) root = c.get();
    return const_cast<Canvas*>(root);
}

Vector2 Canvas::ScreenSize() {
    if (const auto& o = screenOverride()) return *o;
    return {static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
}

void Canvas::SetScreenSize(Vector2 size) {
    // A zero or negative side is ignored and the previous size stays in force.
    if (size.x <= 0 || size.y <= 0) return;
    screenOverride() = size;
    for (Canvas* c : canvases()) c->drive();
    EventSystem::MarkUIChanged();
}

const std::vector<Canvas*>& Canvas::All() {
    return canvases();
}

// Nested canvases return early and keep their own rect; only a root takes the screen size.
void Canvas::drive() {
    if (!IsRootCanvas() || !Node()) return;
    if (auto r = Node()->GetComponent<RectTransform>()) r->DriveAsScreen(ScreenSize());
}

void Canvas::OnEnable() {
    canvases().push_back(this);
    drive();
    EventSystem::MarkUIChanged();
}

void Canvas::OnDisable() {
    std::erase(canvases(), this);
    EventSystem::MarkUIChanged();
}

std::shared_ptr<Component> Canvas::CloneComponent() const {
    auto c = std::make_shared<Canvas>();
    c->renderMode_ = renderMode_;
    c->sortingOrder_ = sortingOrder_;
    c->overrideSorting_ = overrideSorting_;
    return c;
}

std::shared_ptr<Component> CanvasRenderer::CloneComponent() const {
    auto c = std::make_shared<CanvasRenderer>();
    c->alpha_ = alpha_;
    return c;
}

}  // namespace Tech::Velmo::Host

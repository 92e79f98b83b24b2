/*
 * Tracks the enabled canvases and fits each root canvas to the screen or to its camera's view.
 * OnEnable adds a canvas to a shared list and drives it at once; OnDisable takes it out. Driving
 * sizes the placement to ScreenSize and, for a canvas seen through a camera, also turns, scales
 * and moves the node in front of that camera. The setters tell the event system that the interface
 * changed.
 */
#include "host/scene/Canvas.h"

#include <optional>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/core/ComponentRegistry.h"
#include "host/input/EventSystem.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "host/render/Screen.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(Canvas)
VELMO_HOST_COMPONENT(CanvasRenderer)

namespace {
// Holds raw pointers without ownership, so OnDisable has to remove a canvas before it goes away.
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

Canvas* Canvas::RootCanvas() const {
    const Canvas* root = this;
    // Walks to the top without stopping, so the highest enabled canvas wins; disabled ones on the
    // way are skipped.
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
    if (size.x <= 0 || size.y <= 0) return;
    screenOverride() = size;
    // Nested canvases are in the list too, but drive returns early for them.
    for (Canvas* c : canvases()) c->drive();
    EventSystem::MarkUIChanged();
}

void Canvas::SetWorldCamera(const std::shared_ptr<Camera>& camera) {
    worldCamera_ = camera;
    EventSystem::MarkUIChanged();
}

bool Canvas::DrawsAsOverlay() const {
    const Canvas* root = RootCanvas();
    // The root decides for the whole tree; a nested canvas's own mode and camera are not
    // consulted.
    return root->renderMode_ == RenderMode::ScreenSpaceOverlay || !root->WorldCamera();
}

const std::vector<Canvas*>& Canvas::All() {
    return canvases();
}

void Canvas::drive() {
    SceneNode* n = Node();
    if (!IsRootCanvas() || !n) return;
    const bool overlay = DrawsAsOverlay();
    if (auto r = n->GetComponent<RectTransform>()) r->DriveAsScreen(ScreenSize(), overlay);
    // Past this point the root has a live camera, because DrawsAsOverlay is true without one.
    if (overlay) return;
    auto cam = WorldCamera();
    SceneNode* eye = cam->Node();
    if (!eye || cam->PixelHeight() <= 0) return;
    const float d = std::clamp(planeDistance_, cam->NearClipPlane(), cam->FarClipPlane());
    // Height of the camera's view at distance d, in world units. The field of view is in degrees,
    // and dividing by 360 instead of 180 gives the half angle: 90 degrees at d = 100 yields 2 *
    // 100 * tan(45°) = 200.
    const float visible = cam->Orthographic()
                              ? 2 * cam->OrthographicSize()
                              : 2 * d * std::tan(cam->FieldOfView() * std::numbers::pi_v<float> / 360.0f);
    // World units per pixel: an orthographic size of 5 shows 10 units, which over 1000 pixels
    // gives a scale of 0.01.
    const float s = visible / static_cast<float>(cam->PixelHeight());
    const Vector3 position = eye->Position() + eye->Forward() * d;
    // Only real changes: each one makes the next raycast measure again.
    if (!(n->Rotation() == eye->Rotation())) n->SetRotation(eye->Rotation());
    // Scale and position are compared with a small tolerance, so rounding noise does not count as
    // a change.
    if ((n->LossyScale() - Vector3(s, s, s)).SqrMagnitude() > 1e-12f) n->SetLossyScale(Vector3(s, s, s));
    if ((n->Position() - position).SqrMagnitude() > 1e-10f) n->SetPosition(position);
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
    c->worldCamera_ = worldCamera_;
    c->planeDistance_ = planeDistance_;
    return c;
}

std::shared_ptr<Component> CanvasRenderer::CloneComponent() const {
    auto c = std::make_shared<CanvasRenderer>();
    c->alpha_ = alpha_;
    return c;
}

}  // namespace Tech::Velmo::Host

#include "host/render/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"
#include "host/render/RenderTexture.h"
#include "host/render/Screen.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Host::Camera)

namespace Tech::Velmo::Host {

namespace {
struct Pose {
    Vector3 position;
    Quaternion rotation;
};
Pose poseOf(const SceneNode* node) {
    if (!node) return {};
    return {node->Position(), node->Rotation()};
}
}  // namespace

namespace {
// Every camera object, in creation order (main thread).
std::vector<Camera*>& cameraList() {
    static std::vector<Camera*> all;
    return all;
}
}  // namespace

Camera::Camera() {
    cameraList().push_back(this);
}

Camera::~Camera() {
    std::erase(cameraList(), this);
}

std::shared_ptr<Camera> Camera::Main() {
    for (Camera* camera : cameraList())
        if (camera->IsActiveAndEnabled() && camera->Node() && camera->Node()->Tag() == MainCameraTag)
            return std::static_pointer_cast<Camera>(camera->shared_from_this());
    return nullptr;
}

std::vector<std::shared_ptr<Camera>> Camera::AllCameras() {
    std::vector<std::shared_ptr<Camera>> cameras;
    for (Camera* camera : cameraList())
        if (camera->IsActiveAndEnabled()) cameras.push_back(std::static_pointer_cast<Camera>(camera->shared_from_this()));
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const auto& a, const auto& b) { return a->Depth() < b->Depth(); });
    return cameras;
}

void Camera::SetFieldOfView(float degrees) {
    fieldOfView_ = std::clamp(degrees, 0.00001f, 179.0f);
}

void Camera::SetAspect(float aspect) {
    aspect_ = aspect;
    aspectSet_ = true;
}

float Camera::Aspect() const {
    if (aspectSet_) return aspect_;
    const Rect r = PixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Rect Camera::PixelRect() const {
    const auto w = static_cast<float>(target_ ? target_->Width() : Screen::Width());
    const auto h = static_cast<float>(target_ ? target_->Height() : Screen::Height());
    const float x0 = std::clamp(rect_.xMin(), 0.0f, 1.0f), x1 = std::clamp(rect_.xMax(), 0.0f, 1.0f);
    const float y0 = std::clamp(rect_.yMin(), 0.0f, 1.0f), y1 = std::clamp(rect_.yMax(), 0.0f, 1.0f);
    return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

int Camera::PixelWidth() const {
    return static_cast<int>(std::lround(PixelRect().width));
}

int Camera::PixelHeight() const {
    return static_cast<int>(std::lround(PixelRect().height));
}

float Camera::halfHeightAt(float z) const {
    if (orthographic_) return orthographicSize_;
    return z * static_cast<float>(std::tan(fieldOfView_ * std::numbers::pi / 360.0));
}

Matrix4x4 Camera::WorldToCameraMatrix() const {
    const Pose p = poseOf(Node());
    const Quaternion inv = p.rotation.Inverse();
    return Matrix4x4::TRS(-(inv * p.position), inv, Vector3::one());
}

Matrix4x4 Camera::ProjectionMatrix() const {
    Matrix4x4 o = Matrix4x4::zero();
    const float aspect = Aspect();
    const float depth = far_ - near_;
    if (orthographic_) {
        o(0, 0) = 1 / (orthographicSize_ * aspect);
        o(1, 1) = 1 / orthographicSize_;
        o(2, 2) = 2 / depth;
        o(2, 3) = -(far_ + near_) / depth;
        o(3, 3) = 1;
    } else {
        const float f = 1 / halfHeightAt(1);
        o(0, 0) = f / aspect;
        o(1, 1) = f;
        o(2, 2) = (far_ + near_) / depth;
        o(2, 3) = -2 * far_ * near_ / depth;
        o(3, 2) = 1;
    }
    return o;
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Pose p = poseOf(Node());
    const Vector3 c = p.rotation.Inverse() * (world - p.position);
    const float hh = halfHeightAt(c.z);
    const float hw = hh * Aspect();
    return {0.5f + c.x / (2 * hw), 0.5f + c.y / (2 * hh), c.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
    const Pose p = poseOf(Node());
    const float hh = halfHeightAt(viewport.z);
    const float hw = hh * Aspect();
    const Vector3 c{(viewport.x * 2 - 1) * hw, (viewport.y * 2 - 1) * hh, viewport.z};
    return p.position + p.rotation * c;
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& viewport) const {
    const Rect r = PixelRect();
    return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& screen) const {
    const Rect r = PixelRect();
    return {r.width > 0 ? (screen.x - r.x) / r.width : 0, r.height > 0 ? (screen.y - r.y) / r.height : 0,
            screen.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const Vector3& viewport) const {
    const Pose p = poseOf(Node());
    const Vector3 origin = ViewportToWorldPoint({viewport.x, viewport.y, near_});
    if (orthographic_) return {origin, p.rotation * Vector3{0, 0, 1}};
    // The direction through the point at distance 1 stays defined when the near plane is at 0.
    const float hh = halfHeightAt(1);
    const Vector3 c{(viewport.x * 2 - 1) * hh * Aspect(), (viewport.y * 2 - 1) * hh, 1};
    return {origin, p.rotation * c};
}

std::shared_ptr<Component> Camera::CloneComponent() const {
    auto c = std::make_shared<Camera>();
    c->orthographic_ = orthographic_;
    c->fieldOfView_ = fieldOfView_;
    c->orthographicSize_ = orthographicSize_;
    c->near_ = near_;
    c->far_ = far_;
    c->aspect_ = aspect_;
    c->aspectSet_ = aspectSet_;
    c->rect_ = rect_;
    c->cullingMask_ = cullingMask_;
    c->depth_ = depth_;
    c->background_ = background_;
    return c;
}

}  // namespace Tech::Velmo::Host

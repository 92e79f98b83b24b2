/*
 * Maps screen pixels into the local coordinates of a rectangle's node, and rounds a rectangle's
 * corners to whole pixels. The work passes through world space: a point is read either in a root
 * canvas's frame, whose origin is the screen's centre, or along a camera ray, and the node's
 * inverse matrix brings it back to local.
 */
#include "host/scene/RectTransformUtility.h"

#include <cmath>

#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"

namespace Tech::Velmo::Host {

namespace {

// The overlay screen of the placement's root canvas: world = root's frame + half the screen.
SceneNode* overlayRoot(const RectTransform& rect) {
    for (SceneNode* n = rect.Node(); n; n = n->Parent())
        if (auto c = n->GetComponent<Canvas>())
            if (auto* root = c->RootCanvas()) return root->Node();
    return nullptr;
}

}  // namespace

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                              const Camera* camera, Vector2& local) {
    SceneNode* node = rect.Node();
    if (!node) return false;
    if (!camera) {
        SceneNode* root = overlayRoot(rect);
        // Pixels count from the screen's corner, the root's frame from its centre: on a 1280x720
        // screen, pixel (640, 360) becomes (0, 0).
        const Vector2 half = Canvas::ScreenSize() / 2.0f;
        const Vector3 world = root ? root->TransformPoint({screenPoint.x - half.x, screenPoint.y - half.y, 0})
                                   : Vector3{screenPoint.x, screenPoint.y, 0};
        const Vector3 p = node->InverseTransformPoint(world);
        local = {p.x, p.y};
        return true;
    }
    // Where the camera's ray meets the placement's plane.
    const Ray ray = camera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
    const Vector3 origin = node->InverseTransformPoint(ray.origin);
    // A vector, not a direction: it carries the same inverse scale as the origin, so one t fits x,
    // y and z.
    const Vector3 dir = node->InverseTransformVector(ray.direction);
    if (std::fabs(dir.z) < 1e-6f) return false;
    // Locally the plane is z = 0, so origin.z = -10 with dir.z = 2 gives t = 5.
    const float t = -origin.z / dir.z;
    local = {origin.x + dir.x * t, origin.y + dir.y * t};
    return true;
}

Rect RectTransformUtility::PixelAdjustRect(const RectTransform& rect, const Canvas* canvas) {
    const Vector2 min = rect.RectMin(), size = rect.Size();
    Rect r{min.x, min.y, size.x, size.y};
    SceneNode* node = rect.Node();
    if (!canvas || !node) return r;
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    SceneNode* root = canvas->RootCanvas() ? canvas->RootCanvas()->Node() : nullptr;
    if (!root) return r;
    // Round the lower-left and upper-right corners on the screen, then back to local.
    const Vector2 half = Canvas::ScreenSize() / 2.0f;
    auto snap = [&](const Vector3& world) {
        Vector3 s = root->InverseTransformPoint(world);
        // Half the screen is added before rounding because an odd size puts pixel edges at halves:
        // at width 1281, 10.3 becomes 650.8, then 651, then 10.5.
        s.x = std::round(s.x + half.x) - half.x;
        s.y = std::round(s.y + half.y) - half.y;
        return node->InverseTransformPoint(root->TransformPoint(s));
    };
    const Vector3 a = snap(corners[0]), b = snap(corners[2]);
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

}  // namespace Tech::Velmo::Host

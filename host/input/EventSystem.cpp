/*
 * Finds what lies under a screen point: interface elements from a cache that is kept between
 * calls, colliders by a new test on each call. uiTargets compares the cache with the current
 * application, screen size, version counters and cameras, and runs rebuild when one of them
 * differs. rebuild sorts the canvases and lets collect walk the nodes of each, which leaves two
 * parallel arrays in front-to-back order. RaycastAll scans those arrays, then appends the world
 * hits, sorted among themselves. The current dispatcher, the interface version and the cache are
 * shared statics, meant for use from one thread.
 */
#include "host/input/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/core/Application.h"
#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/scene/Collider2D.h"
#include "host/core/ComponentRegistry.h"
#include "host/render/Graphic.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(EventSystem)
VELMO_HOST_COMPONENT(StandaloneInputModule)

namespace {

// Weak, so that being current does not keep a component alive.
std::weak_ptr<EventSystem>& current() {
    static std::weak_ptr<EventSystem> c;
    return c;
}

// Starts at 1 while UICache::version starts at 0, so the first raycast finds the cache out of date
// and builds it.
std::uint64_t& uiVersion() {
    static std::uint64_t v = 1;
    return v;
}

// The raycast targets of every canvas, front to back, measured in screen
// pixels. The bounding boxes sit in their own array so that a raycast walks
// one dense array; the quad is consulted only for rotated elements.
struct Box {
    float minX, minY, maxX, maxY;
};
// `node` is a raw pointer that relies on the tree version the cache was built for, so entries are
// read only after uiTargets has compared the versions.
struct Entry {
    SceneNode* node;
    Vector2 quad[4];
    int sortingOrder;
    int depth;
    bool axisAligned;
};
// What a camera canvas's measurements depend on besides the scene tree.
struct CameraLook {
    std::weak_ptr<Camera> camera;
    bool active;
    bool orthographic;
    float size, fov, aspect;
    Rect rect;
    // Compares the values but not the camera's identity; camerasUnchanged finds out whether the
    // camera still exists.
    bool same(const CameraLook& o) const {
        return active == o.active && orthographic == o.orthographic && size == o.size && fov == o.fov && aspect == o.aspect &&
               rect == o.rect;
    }
};
CameraLook lookOf(const std::shared_ptr<Camera>& cam) {
    return {cam, cam->IsActiveAndEnabled(), cam->Orthographic(), cam->OrthographicSize(), cam->FieldOfView(), cam->Aspect(),
            cam->ViewportRect()};
}

// boxes[i] and entries[i] describe the same target, so the two must be filled and cleared
// together. The other fields record the conditions the measurements were made under.
struct UICache {
    const Application* app = nullptr;
    std::uint64_t version = 0;
    std::uint64_t tree = 0;
    Vector2 screen;
    std::vector<CameraLook> cameras;
    std::vector<Box> boxes;
    std::vector<Entry> entries;
};

UICache& cache() {
    static UICache c;
    return c;
}

// With y upwards, positive when `p` is left of the line from `a` to `b`, negative when right of
// it, and 0 on it.
float cross(Vector2 a, Vector2 b, Vector2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A point is inside a convex quad when it is on the same side of all four edges, whichever way
// round the corners run; a point on an edge gives 0 and counts as inside. For corners (0,0),
// (0,2), (2,2), (2,0), the point (1,1) gives -2 four times and is inside, while (3,1) gives -6 for
// the first edge and +2 for the third and is outside.
bool insideQuad(const Vector2 (&q)[4], Vector2 p) {
    bool neg = false, pos = false;
    for (int i = 0; i < 4; ++i) {
        const float c = cross(q[i], q[(i + 1) % 4], p);
        neg = neg || c < 0;
        pos = pos || c > 0;
    }
    return !(neg && pos);
}

struct SortingCanvas {
    Canvas* canvas;
    Canvas* root;
    bool overlay;
    std::size_t enableIndex;
    std::shared_ptr<Camera> camera;  // null for overlays
};

// Walks the subtree parent first, adding its raycast targets to `drawn` from back to front.
// `depth` is shared by the whole recursion, so it numbers the graphics of one canvas in draw
// order.
void collect(const SortingCanvas& sc, SceneNode* node, bool isStart, int& depth, std::vector<Entry>& drawn) {
    // One pass over the node's components, without the copies GetComponent makes.
    Graphic* g = nullptr;
    RectTransform* rect = nullptr;
    for (const auto& com : node->Components()) {
        Component* c = com.get();
        if (c->IsDestroyed()) continue;
        if (auto* canvas = dynamic_cast<Canvas*>(c)) {
            // A nested sorting canvas gets its own turn in rebuild, so its whole branch is left
            // out here. `isStart` keeps the canvas being collected from stopping at itself.
            if (!isStart && canvas->IsActiveAndEnabled() && canvas->IsSortingCanvas()) return;
        } else if (auto* r = dynamic_cast<RectTransform*>(c)) {
            if (!rect) rect = r;
        } else if (auto* gr = dynamic_cast<Graphic*>(c)) {
            if (!g && gr->IsActiveAndEnabled()) g = gr;
        }
    }
    // A graphic that is no raycast target still takes a number, so depth reflects everything drawn
    // and not just what can be hit.
    if (g) ++depth;
    if (g && g->RaycastTarget() && rect) {
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        Entry e{node, {}, sc.canvas->SortingOrder(), depth, true};
        if (sc.camera) {
            for (int i = 0; i < 4; ++i) e.quad[i] = Vector2(sc.camera->WorldToScreenPoint(corners[i]));
        } else {
            // An overlay covers the screen in pixels, centred on its root canvas's node.
            SceneNode* rootNode = sc.root->Node();
            // The corner relative to the root is measured from the screen's centre, so half the
            // screen is added: on an 800x600 screen, (-100, 50) becomes (300, 350).
            const Vector2 half = Canvas::ScreenSize() / 2.0f;
            for (int i = 0; i < 4; ++i) e.quad[i] = Vector2(rootNode->InverseTransformPoint(corners[i])) + half;
        }
        // Exact comparison is enough: a corner that is off by a rounding error only sends the
        // element through the slower quad test.
        e.axisAligned = e.quad[0].x == e.quad[1].x && e.quad[2].x == e.quad[3].x && e.quad[0].y == e.quad[3].y &&
                        e.quad[1].y == e.quad[2].y;
        drawn.push_back(e);
    }
    for (const auto& child : node->Children())
        if (child->ActiveSelf()) collect(sc, child.get(), false, depth, drawn);
}

void rebuild(UICache& c) {
    c.boxes.clear();
    c.entries.clear();
    c.cameras.clear();
    std::vector<SortingCanvas> sorting;
    const auto& all = Canvas::All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Canvas* canvas = all[i];
        if (!canvas->IsSortingCanvas()) continue;
        Canvas* root = canvas->RootCanvas();
        // Called before the camera and the corners are read, so that they are measured after its
        // effects.
        root->drive();
        const bool overlay = canvas->DrawsAsOverlay();
        auto camera = overlay ? nullptr : root->WorldCamera();
        if (camera) c.cameras.push_back(lookOf(camera));
        sorting.push_back({canvas, root, overlay, i, std::move(camera)});
    }
    // Front to back: overlays over camera canvases, higher orders first, the later of equals first.
    std::stable_sort(sorting.begin(), sorting.end(), [](const SortingCanvas& a, const SortingCanvas& b) {
        // Enable indices differ, so no two canvases tie. Overlays of order 0 and 2 and a camera
        // canvas of order 9 come out as overlay 2, overlay 0, camera canvas.
        if (a.overlay != b.overlay) return a.overlay;
        if (a.canvas->SortingOrder() != b.canvas->SortingOrder()) return a.canvas->SortingOrder() > b.canvas->SortingOrder();
        return a.enableIndex > b.enableIndex;
    });
    std::vector<Entry> drawn;
    for (const auto& sc : sorting) {
        drawn.clear();
        int depth = 0;
        collect(sc, sc.canvas->Node(), true, depth, drawn);
        // Reversed because the last drawn is in front: a panel, its button and the button's label
        // have depths 1, 2 and 3 and are stored as 3, 2, 1.
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            const Entry& e = *it;
            Box b{e.quad[0].x, e.quad[0].y, e.quad[0].x, e.quad[0].y};
            for (const auto& q : e.quad) {
                b.minX = std::min(b.minX, q.x);
                b.minY = std::min(b.minY, q.y);
                b.maxX = std::max(b.maxX, q.x);
                b.maxY = std::max(b.maxY, q.y);
            }
            c.boxes.push_back(b);
            c.entries.push_back(e);
        }
    }
}

bool camerasUnchanged(const UICache& c) {
    for (const auto& look : c.cameras) {
        auto cam = look.camera.lock();
        if (!cam || !lookOf(cam).same(look)) return false;
    }
    return true;
}

const UICache& uiTargets() {
    UICache& c = cache();
    const Application* app = Application::Current();
    const Vector2 screen = Canvas::ScreenSize();
    if (c.app != app || c.version != uiVersion() || c.tree != SceneNode::TreeVersion() || !(c.screen == screen) ||
        !camerasUnchanged(c)) {
        rebuild(c);
        // The versions are read after the rebuild, so a change to them made while rebuilding does
        // not make the next raycast rebuild again.
        c.app = app;
        c.screen = screen;
        c.version = uiVersion();
        c.tree = SceneNode::TreeVersion();
    }
    return c;
}

}  // namespace

std::shared_ptr<EventSystem> EventSystem::Current() {
    auto c = current().lock();
    return c && c->IsActiveAndEnabled() ? c : nullptr;
}

void EventSystem::OnEnable() { current() = std::static_pointer_cast<EventSystem>(shared_from_this()); }

void EventSystem::OnDisable() {
    // Only the current dispatcher clears the slot; disabling one that a later one has replaced
    // leaves the later one in place.
    if (current().lock().get() == this) current().reset();
}

void EventSystem::MarkUIChanged() {
    ++uiVersion();
}

void EventSystem::RaycastAll(Vector2 p, std::vector<RaycastResult>& out) const {
    out.clear();
    const UICache& c = uiTargets();
    const std::size_t n = c.boxes.size();
    const Box* boxes = c.boxes.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        // The upper edges are excluded, so of two boxes from 0 to 100 and from 100 to 200 only the
        // second is hit at 100. A box without width or height is not hit at all.
        if (p.x < b.minX || p.x >= b.maxX || p.y < b.minY || p.y >= b.maxY) continue;
        const Entry& e = c.entries[i];
        if (!e.axisAligned && !insideQuad(e.quad, p)) continue;
        RaycastResult r;
        r.node = e.node->shared_from_this();
        r.isUI = true;
        r.sortingOrder = e.sortingOrder;
        r.depth = e.depth;
        r.screenPosition = p;
        r.worldPosition = Vector3(p);
        out.push_back(std::move(r));
    }

    // World hits: the main camera's ray through the point, met at each collider's depth.
    const std::size_t firstWorld = out.size();
    auto cam = Camera::Main();
    // Without a main camera the interface hits alone are the result.
    if (!cam) return;
    const Ray ray = cam->ScreenPointToRay(Vector3(p.x, p.y, 0));
    const int mask = cam->CullingMask();
    for (Collider2D* col : Collider2D::All()) {
        SceneNode* node = col->Node();
        if (!node || !(mask & (1 << node->Layer()))) continue;
        // A ray almost parallel to the collider's plane has no usable meeting point, and the
        // division below would blow up.
        if (std::fabs(ray.direction.z) < 1e-6f) continue;
        // Steps along the ray to the node's z: from z -10 with direction z 1, a node at z 0 gives
        // 10. A negative value lies behind the ray's start.
        const float t = (node->Position().z - ray.origin.z) / ray.direction.z;
        if (t < 0) continue;
        const Vector3 hit = ray.GetPoint(t);
        if (!col->OverlapPoint(Vector2(hit))) continue;
        RaycastResult r;
        r.node = col->NodePtr();
        r.sortingLayer = col->SortingLayerValue();
        r.sortingOrder = col->SortingOrder();
        r.distance = cam->WorldToViewportPoint(hit).z;
        r.screenPosition = p;
        r.worldPosition = hit;
        out.push_back(std::move(r));
    }
    // Sorting starts at firstWorld, so interface hits keep their order and their place in front.
    // World hits equal in all three keys stay in the order of Collider2D::All().
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(firstWorld), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
        if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        return a.distance < b.distance;
    });
}

}  // namespace Tech::Velmo::Host

/*
 * Finds what lies under a screen point, UI graphics first and then 2D colliders. RaycastAll reads
 * a cached front-to-back list of UI targets, which uiTargets() rebuilds when the application, its
 * frame count or the UI version has changed. MarkUIChanged() only raises that version, so many
 * changes between two raycasts cost one rebuild. The current dispatcher is held weakly and follows
 * OnEnable and OnDisable.
 */
#include "host/EventSystem.h"

#include <algorithm>
#include <cstdint>

#include "host/Application.h"
#include "host/Canvas.h"
#include "host/Collider2D.h"
#include "host/ComponentRegistry.h"
#include "host/Graphic.h"
#include "host/RectTransform.h"
#include "host/SceneNode.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(EventSystem)
VELMO_HOST_COMPONENT(StandaloneInputModule)

namespace {

std::weak_ptr<EventSystem>& current() {
    static std::weak_ptr<EventSystem> c;
    return c;
}

// Starts at 1 while the cache starts at version 0, so the first lookup always rebuilds.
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
struct Entry {
    SceneNode* node;
    Vector2 quad[4];
    int sortingOrder;
    int depth;
    bool axisAligned;
};
// boxes[i] and entries[i] describe the same element, so both arrays must be filled and cleared
// together.
struct UICache {
    const Application* app = nullptr;
    std::uint64_t version = 0;
    unsigned long long frame = ~0ull;
    std::vector<Box> boxes;
    std::vector<Entry> entries;
};

UICache& cache() {
    static UICache c;
    return c;
}

// Positive when p lies left of the line a to b, negative when right, zero on it. For a=(0,0),
// b=(2,0), p=(1,1) it is 2*1 - 0*1 = 2.
float cross(Vector2 a, Vector2 b, Vector2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A point is outside when it lies left of one edge and right of another. Testing for mixed signs
// works for either winding, so mirrored elements need no special case; a point on an edge counts
// as inside.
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
};

// Walks depth first, parent before children, so `drawn` ends up back to front. It stops at a
// nested sorting canvas, which rebuild() collects on its own; `isStart` keeps the walk from
// stopping at the canvas it began with.
void collect(const SortingCanvas& sc, SceneNode* node, bool isStart, int& depth, std::vector<Entry>& drawn) {
    if (!isStart) {
        for (const auto& c : node->GetComponents<Canvas>())
            if (c->IsActiveAndEnabled() && c->IsSortingCanvas()) return;
    }
    for (const auto& g : node->GetComponents<Graphic>()) {
        if (!g->IsActiveAndEnabled()) continue;
        // Counted before the RaycastTarget test, so depth reflects draw order even across graphics
        // that take no hits.
        ++depth;
        if (!g->RaycastTarget()) continue;
        auto rect = node->GetComponent<RectTransform>();
        if (!rect) continue;
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        SceneNode* rootNode = sc.root->Node();
        // The root's local origin is taken as the screen centre, and adding half the size moves it
        // to the corner. On an 800x600 screen, local (0,0) becomes pixel (400,300).
        const Vector2 half = Canvas::ScreenSize() / 2.0f;
        Entry e{node, {}, sc.canvas->SortingOrder(), depth, true};
        for (int i = 0; i < 4; ++i) e.quad[i] = Vector2(rootNode->InverseTransformPoint(corners[i])) + half;
        // The comparison is exact, so a slight tilt or rounding difference merely sends the
        // element through the slower quad test.
        e.axisAligned = e.quad[0].x == e.quad[1].x && e.quad[2].x == e.quad[3].x && e.quad[0].y == e.quad[3].y &&
                        e.quad[1].y == e.quad[2].y;
        drawn.push_back(e);
        break;  // one graphic per node is drawn
    }
    for (const auto& child : node->Children())
        if (child->ActiveSelf()) collect(sc, child.get(), false, depth, drawn);
}

void rebuild(UICache& c) {
    c.boxes.clear();
    c.entries.clear();
    std::vector<SortingCanvas> sorting;
    const auto& all = Canvas::All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Canvas* canvas = all[i];
        if (!canvas->IsSortingCanvas()) continue;
        Canvas* root = canvas->RootCanvas();
        // The root must have its screen size before collect() measures corners against it.
        root->drive();
        sorting.push_back({canvas, root, true, i});
    }
    // Front to back: overlays over camera canvases, higher orders first, the later of equals first.
    std::stable_sort(sorting.begin(), sorting.end(), [](const SortingCanvas& a, const SortingCanvas& b) {
        if (a.overlay != b.overlay) return a.overlay;
        if (a.canvas->SortingOrder() != b.canvas->SortingOrder()) return a.canvas->SortingOrder() > b.canvas->SortingOrder();
        return a.enableIndex > b.enableIndex;
    });
    std::vector<Entry> drawn;
    for (const auto& sc : sorting) {
        drawn.clear();
        int depth = 0;
        collect(sc, sc.canvas->Node(), true, depth, drawn);
        // Reversed, because the last graphic drawn is the frontmost and RaycastAll reports hits in
        // array order.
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

const UICache& uiTargets() {
    UICache& c = cache();
    const Application* app = Application::Current();
    const unsigned long long frame = app ? app->FrameCount() : 0;
    // The frame check picks up changes that never call MarkUIChanged(), such as a moved node, on
    // the next frame at the latest. Without an application the frame reads as 0 and only the
    // version triggers a rebuild.
    if (c.app != app || c.version != uiVersion() || c.frame != frame) {
        rebuild(c);
        c.app = app;
        c.version = uiVersion();
        c.frame = frame;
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
    // Cleared only if this one is still current; disabling an older dispatcher must not drop one
    // enabled after it.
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
        // Half-open test: a box from 0 to 100 takes 0 but not 100, so of two boxes sharing an edge
        // only one is hit there.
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

    // World hits: screen pixels are taken as world units until a camera looks at the scene.
    const Vector2 world = p;
    // Marks where collider hits begin. Only that tail is sorted, so UI hits keep their order and
    // stay ahead of world hits.
    const std::size_t firstWorld = out.size();
    for (Collider2D* col : Collider2D::All()) {
        if (!col->OverlapPoint(world)) continue;
        RaycastResult r;
        r.node = col->NodePtr();
        r.sortingLayer = col->SortingLayerValue();
        r.sortingOrder = col->SortingOrder();
        r.distance = col->Node()->Position().z;
        r.screenPosition = p;
        r.worldPosition = Vector3(world.x, world.y, r.distance);
        out.push_back(std::move(r));
    }
    // Higher layer first, then higher order, then smaller z; full ties keep the order of
    // Collider2D::All().
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(firstWorld), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
        if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        return a.distance < b.distance;
    });
}

}  // namespace Tech::Velmo::Host

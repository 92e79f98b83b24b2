#include "velmo_stage/Utils/UIUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/input/EventSystem.h"
#include "host/input/Input.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransformUtility.h"
#include "host/render/Screen.h"

namespace Tech::Velmo::Stage::Utils {

using namespace Host;

namespace {

// Canvases here have no camera of their own: overlay canvases need none, and
// a camera canvas without one reads points as an overlay does.
const Camera* canvasCamera(const Canvas*) { return nullptr; }

// Gives a borrowed pointer that the caller must not delete. It is null for a null canvas, a canvas
// without a node or a node without a RectTransform, so callers test the result rather than the
// canvas.
RectTransform* placementOf(const Canvas* canvas) {
    if (!canvas || !canvas->Node()) return nullptr;
    return canvas->Node()->GetComponent<RectTransform>().get();
}

// Smallest rectangle holding both: x 0, y 0, 10 by 10 joined with x 5, y -5, 10 by 10 gives x 0, y
// -5, 15 by 15.
Rect unite(const Rect& a, const Rect& b) {
    const float x0 = std::min(a.xMin(), b.xMin()), y0 = std::min(a.yMin(), b.yMin());
    const float x1 = std::max(a.xMax(), b.xMax()), y1 = std::max(a.yMax(), b.yMax());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Measures `t` with the non-recursive form of GetCanvasRect, so that all rectangles share the
// canvas's coordinates before they are joined.
void addRecursive(const Canvas* canvas, const RectTransform* t, Rect& acc) {
    const Rect c = UIUtils::GetCanvasRect(canvas, t, false);
    // A rectangle of zero width and height counts as "nothing gathered yet" and is replaced, not
    // joined; otherwise the point (0, 0) would be drawn into the union.
    acc = acc.width == 0 && acc.height == 0 ? c : unite(acc, c);
    for (const auto& child : t->Node()->Children()) {
        // An inactive child drops out with its whole subtree. A child without a RectTransform also
        // ends its branch, as the descent goes through RectTransforms.
        if (!child->ActiveSelf()) continue;
        if (auto r = child->GetComponent<RectTransform>()) addRecursive(canvas, r.get(), acc);
    }
}

// The clamp comes before the cast because converting an out-of-range float to an unsigned byte is
// undefined. 0.5 becomes 127.5, then 128; 1.2 ends at 255.
std::uint8_t channel(float v) {
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v * 255.0f), 0.0f, 255.0f));
}

// Returns 0 to 15 in either letter case, or -1 as the mark of a bad character that HexToColor
// tests for.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int UIUtils::UILayer() {
    static const int layer = Layers::NameToLayer("UI");
    return layer;
}

Canvas* UIUtils::GetRootCanvas(const SceneNode* go) {
    if (!go) return nullptr;
    // The climb starts at `go` itself and passes over nested canvases, which fail the IsRootCanvas
    // test.
    for (const SceneNode* n = go; n; n = n->Parent())
        for (const auto& c : n->GetComponents<Canvas>())
            if (c->IsRootCanvas()) return c.get();
    return nullptr;
}

Rect UIUtils::GetCanvasRect(const Canvas* canvas) {
    const RectTransform* own = placementOf(canvas);
    if (!own) return {};
    return RectTransformUtility::PixelAdjustRect(*own, canvas);
}

Rect UIUtils::GetCanvasRect(const Canvas* canvas, const RectTransform* t, bool recursive) {
    if (!canvas || !t) return {};
    if (recursive) {
        Rect acc;
        addRecursive(canvas, t, acc);
        return acc;
    }
    // `r` is in the local space of `t`. Screen point (0, 0) is expressed in both spaces, and the
    // difference p2 - p1 moves the rectangle from one to the other. With r.x = -50, p1.x = -200
    // and p2.x = -400 the result is -50 + 200 - 400 = -250. Width and height pass through
    // unscaled.
    const Rect r = RectTransformUtility::PixelAdjustRect(*t, canvas);
    Vector2 p1, p2;
    RectTransformUtility::ScreenPointToLocalPointInRectangle(*t, {0, 0}, canvasCamera(canvas), p1);
    if (const RectTransform* own = placementOf(canvas))
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*own, {0, 0}, canvasCamera(canvas), p2);
    return {r.x - p1.x + p2.x, r.y - p1.y + p2.y, r.width, r.height};
}

Vector2 UIUtils::GetMouseCanvasPos(const Canvas* canvas) {
    const Vector3 mouse = Input::MousePosition();
    return ScreenPosToUIPos(canvas, {mouse.x, mouse.y});
}

Vector2 UIUtils::ScreenPosToUIPos(const Canvas* canvas, Vector2 pos, const RectTransform* t) {
    Vector2 local;
    // A failed conversion looks the same as a real hit on the local origin, so callers can't tell
    // the two apart by the result.
    if (!canvas || !t || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*t, pos, canvasCamera(canvas), local)) return {0, 0};
    return local;
}

Vector2 UIUtils::ScreenPosToUIPos(const Canvas* canvas, Vector2 pos) { return ScreenPosToUIPos(canvas, pos, placementOf(canvas)); }

namespace {

// Shared climb of LocalToCanvasPos and CanvasToLocalPos. Each step's offset depends on the
// placements and not on `pos`, so subtracting the same offsets undoes the addition, up to float
// rounding.
template <class Op>
Vector2 walk(const Canvas* canvas, Vector2 pos, const RectTransform* t, Op op) {
    const RectTransform* own = placementOf(canvas);
    if (!canvas || !canvas->Node()) return pos;
    const Vector3 scale = canvas->Node()->LocalScale();
    for (const RectTransform* r = t; r && r != own; r = r->ParentRect()) {
        const Vector3 w = r->Node()->Position();
        // A world x of 100 under a canvas scale of 2 contributes 50. An axis with zero scale
        // contributes nothing, which avoids a division by zero.
        pos = op(pos, Vector2{scale.x != 0 ? w.x / scale.x : 0, scale.y != 0 ? w.y / scale.y : 0});
    }
    return pos;
}

}  // namespace

Vector2 UIUtils::LocalToCanvasPos(const Canvas* canvas, Vector2 pos, const RectTransform* t) {
    return walk(canvas, pos, t, [](Vector2 a, Vector2 b) { return Vector2{a.x + b.x, a.y + b.y}; });
}

Vector2 UIUtils::CanvasToLocalPos(const Canvas* canvas, Vector2 pos, const RectTransform* t) {
    return walk(canvas, pos, t, [](Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}; });
}

// An inch is 2.54 cm, so 192 pixels at 96 dots per inch give 5.08.
float UIUtils::ScreenPixels2Cm(float value) { return value * 2.54f / Screen::Dpi(); }

bool UIUtils::IsPointerOverUIObject(Vector2 pos) {
    auto es = EventSystem::Current();
    if (!es) return false;
    // One hit on the layer anywhere in the list is enough; it need not be the first.
    for (const auto& hit : es->RaycastAll(pos))
        if (hit.node && hit.node->Layer() == UILayer()) return true;
    return false;
}

bool UIUtils::IsPointerOverUIObject(const Canvas* canvas, Vector2 screenPosition) const {
    auto es = EventSystem::Current();
    if (!es || !canvas || !canvas->Node()) return false;
    const SceneNode* root = canvas->Node();
    for (const auto& hit : es->RaycastAll(screenPosition)) {
        if (!hit.isUI || !hit.node) continue;
        // Only this canvas's graphics: the hit's nearest canvas is this one.
        for (const SceneNode* n = hit.node.get(); n; n = n->Parent()) {
            // The comparison with `root` must precede the canvas test: the root node carries a
            // canvas itself and would otherwise end the climb as a foreign one. A nested canvas
            // met first stops the climb, so its graphics don't count for this canvas.
            if (n == root) return true;
            if (n->GetComponent<Canvas>()) break;
        }
    }
    return false;
}

// Red 1, green 0.5, blue 0 and alpha 1 give "FF8000FF".
std::string UIUtils::ColorToHex(const Color& c) {
    return fmt::format("{0:02X}{1:02X}{2:02X}{3:02X}", channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

Color UIUtils::HexToColor(std::string_view hex) {
    // The length is checked before any indexing. Characters after the eighth are ignored, while a
    // leading '#' fails the digit test below.
    if (hex.size() < 8) throw std::invalid_argument("HexToColor needs eight hex digits, got \"" + std::string(hex) + "\"");
    float v[4];
    for (int i = 0; i < 4; ++i) {
        const int hi = hexDigit(hex[static_cast<std::size_t>(i * 2)]), lo = hexDigit(hex[static_cast<std::size_t>(i * 2 + 1)]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("HexToColor needs eight hex digits, got \"" + std::string(hex) + "\"");
        // "80" gives 8 * 16 + 0 = 128, then 128 / 255, about 0.502. A 0.5 that went through
        // ColorToHex therefore doesn't come back exactly.
        v[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return {v[0], v[1], v[2], v[3]};
}

}  // namespace Tech::Velmo::Stage::Utils

/*
 * Computes rectangle sizes and node positions from anchors, pivot and offsets relative to the
 * parent's rectangle. Sizes are not stored: each query works them out up the chain of parent
 * placements. The setters store their value and run ApplyLayout, which positions this node, then
 * the placements below it, and finally marks the interface as changed.
 */
#include "host/scene/RectTransform.h"

#include "host/core/ComponentRegistry.h"
#include "host/input/EventSystem.h"
#include "host/scene/SceneNode.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(RectTransform)

void RectTransform::SetAnchoredPosition(Vector2 v) {
    anchoredPosition_ = v;
    changed();
}
void RectTransform::SetSizeDelta(Vector2 v) {
    sizeDelta_ = v;
    changed();
}
void RectTransform::SetPivot(Vector2 v) {
    pivot_ = v;
    changed();
}
void RectTransform::SetAnchorMin(Vector2 v) {
    anchorMin_ = v;
    changed();
}
void RectTransform::SetAnchorMax(Vector2 v) {
    anchorMax_ = v;
    changed();
}

// Looks only at the direct parent node, so a plain node in between cuts the chain.
RectTransform* RectTransform::ParentRect() const {
    SceneNode* n = Node();
    SceneNode* p = n ? n->Parent() : nullptr;
    return p ? p->GetComponent<RectTransform>().get() : nullptr;
}

namespace {
struct ParentArea {
    Vector2 min;
    Vector2 size;
};
// Without a parent placement the area is zero, so the anchors add nothing and Size equals
// sizeDelta_.
ParentArea parentArea(const RectTransform& r) {
    if (RectTransform* p = r.ParentRect()) return {p->RectMin(), p->Size()};
    return {};
}
Vector2 mul(Vector2 a, Vector2 b) {
    return {a.x * b.x, a.y * b.y};
}
}  // namespace

Vector2 RectTransform::Size() const {
    // With a parent 200 wide, anchors at 0 and 1 and a size delta of -20, the width is 1 * 200 -
    // 20 = 180.
    return mul(anchorMax_ - anchorMin_, parentArea(*this).size) + sizeDelta_;
}

void RectTransform::SetSize(Vector2 size) {
    // Solves Size for sizeDelta_, so the result holds for the parent's present size; stretched
    // anchors still follow later parent changes.
    sizeDelta_ = size - mul(anchorMax_ - anchorMin_, parentArea(*this).size);
    changed();
}

Vector2 RectTransform::RectMin() const {
    // Local coordinates have their origin at the pivot: a 100x40 element with a centred pivot
    // starts at (-50, -20).
    return -mul(pivot_, Size());
}

void RectTransform::GetWorldCorners(Vector3 (&corners)[4]) const {
    const Vector2 mn = RectMin(), sz = Size();
    const Vector2 local[4] = {mn, {mn.x, mn.y + sz.y}, mn + sz, {mn.x + sz.x, mn.y}};
    SceneNode* n = Node();
    for (int i = 0; i < 4; ++i) corners[i] = n ? n->TransformPoint(Vector3(local[i])) : Vector3(local[i]);
}

void RectTransform::ApplyLayout() {
    SceneNode* n = Node();
    if (!n) return;
    // A placement without a parent placement stays where its node is.
    if (RectTransform* parent = ParentRect()) {
        const Vector2 areaMin = parent->RectMin() + mul(anchorMin_, parent->Size());
        const Vector2 areaMax = parent->RectMin() + mul(anchorMax_, parent->Size());
        // In a 200x100 parent with a centred pivot, both anchors and the pivot at (1, 1) and an
        // anchored position of (-10, -10) give (100, 50) + (-10, -10) = (90, 40).
        const Vector2 pos = areaMin + mul(areaMax - areaMin, pivot_) + anchoredPosition_;
        if (!(Vector2(n->LocalPosition()) == pos)) n->SetLocalPosition(Vector3(pos.x, pos.y, n->LocalPosition().z));
    }
    // Parents are placed before their children; a child without a placement ends the descent on
    // its branch.
    for (const auto& child : n->Children())
        if (auto r = child->GetComponent<RectTransform>()) r->ApplyLayout();
    EventSystem::MarkUIChanged();
}

void RectTransform::DriveAsScreen(Vector2 screenSize, bool placeNode) {
    SceneNode* n = Node();
    const Vector2 centre = screenSize / 2.0f;
    const bool placed = !placeNode || !n || Vector2(n->LocalPosition()) == centre;
    // Nothing to do when the state already matches, which spares repeated calls a layout pass and
    // a change mark.
    if (anchorMin_ == Vector2{} && anchorMax_ == Vector2{} && pivot_ == Vector2{0.5f, 0.5f} && sizeDelta_ == screenSize && placed)
        return;
    // Anchors that meet have no area, so the size is exactly the screen size.
    anchorMin_ = anchorMax_ = {};
    pivot_ = {0.5f, 0.5f};
    sizeDelta_ = screenSize;
    anchoredPosition_ = placeNode ? centre : anchoredPosition_;
    if (placeNode && n) n->SetLocalPosition(Vector3(centre.x, centre.y, n->LocalPosition().z));
    changed();
}

void RectTransform::Awake() {
    ApplyLayout();
}

void RectTransform::changed() {
    ApplyLayout();
}

std::shared_ptr<Component> RectTransform::CloneComponent() const {
    auto c = std::make_shared<RectTransform>();
    c->anchoredPosition_ = anchoredPosition_;
    c->sizeDelta_ = sizeDelta_;
    c->pivot_ = pivot_;
    c->anchorMin_ = anchorMin_;
    c->anchorMax_ = anchorMax_;
    return c;
}

}  // namespace Tech::Velmo::Host

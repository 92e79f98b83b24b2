/*
 * Tests whether a world point hits a box or circle and keeps a shared list of the enabled
 * colliders. Colliders join the list in OnEnable and leave it in OnDisable, so its raw pointers
 * are valid only while that pairing holds. Each shape applies its node's transform at the time of
 * the test, so nothing is cached when a node moves.
 */
#include "host/scene/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"
#include "host/render/SpriteRenderer.h"

namespace Tech::Velmo::Host {

VELMO_HOST_COMPONENT(BoxCollider2D)
VELMO_HOST_COMPONENT(CircleCollider2D)

namespace {
std::vector<Collider2D*>& colliders() {
    static std::vector<Collider2D*> all;
    return all;
}
}  // namespace

const std::vector<Collider2D*>& Collider2D::All() {
    return colliders();
}

void Collider2D::OnEnable() {
    colliders().push_back(this);
}

void Collider2D::OnDisable() {
    std::erase(colliders(), this);
}

int Collider2D::SortingLayerValue() const {
    // A sprite renderer on the node wins over the collider's own value, which the setter still
    // stores.
    if (SceneNode* n = Node())
        if (auto sprite = n->GetComponent<SpriteRenderer>()) return sprite->SortingLayerValue();
    return sortingLayerValue_;
}

int Collider2D::SortingOrder() const {
    if (SceneNode* n = Node())
        if (auto sprite = n->GetComponent<SpriteRenderer>()) return sprite->SortingOrder();
    return sortingOrder_;
}

void Collider2D::CopyColliderTo(Collider2D& other) const {
    other.offset_ = offset_;
    other.sortingLayerValue_ = sortingLayerValue_;
    other.sortingOrder_ = sortingOrder_;
}

bool BoxCollider2D::OverlapPoint(Vector2 world) const {
    SceneNode* n = Node();
    if (!n) return false;
    // Taking the node's own z puts the point in the node's plane before it is converted to local
    // space.
    const Vector3 local = n->InverseTransformPoint(Vector3(world.x, world.y, n->Position().z));
    const float dx = local.x - Offset().x, dy = local.y - Offset().y;
    // Edges count as inside: a box of width 1 reaches local x = 0.5 on either side of its offset.
    return std::fabs(dx) <= size_.x / 2 && std::fabs(dy) <= size_.y / 2;
}

std::shared_ptr<Component> BoxCollider2D::CloneComponent() const {
    auto c = std::make_shared<BoxCollider2D>();
    CopyColliderTo(*c);
    c->size_ = size_;
    return c;
}

bool CircleCollider2D::OverlapPoint(Vector2 world) const {
    SceneNode* n = Node();
    if (!n) return false;
    const Vector3 scale = n->LossyScale();
    // The larger axis scale keeps the shape a circle under uneven scaling, and the absolute value
    // allows for mirroring: radius 0.5 with scale (2, -3) gives 1.5.
    const float r = radius_ * std::max(std::fabs(scale.x), std::fabs(scale.y));
    const Vector3 centre = n->TransformPoint(Vector3(Offset()));
    return Vector2::Distance(Vector2(centre), world) <= r;
}

std::shared_ptr<Component> CircleCollider2D::CloneComponent() const {
    auto c = std::make_shared<CircleCollider2D>();
    CopyColliderTo(*c);
    c->radius_ = radius_;
    return c;
}

}  // namespace Tech::Velmo::Host

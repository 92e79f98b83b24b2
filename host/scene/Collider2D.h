#pragma once
// 2D colliders: what the pointer raycast hits in the world. Shapes are in the
// node's local coordinates (offset, box size, circle radius) and follow the
// node's world position, rotation and scale. The sorting layer value and
// order decide which of two overlapping objects is in front.

#include <vector>

#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Collider2D : public Component {
public:
    Vector2 Offset() const { return offset_; }
    void SetOffset(Vector2 v) { offset_ = v; }
    // The value of the sorting layer the object is drawn on (higher is in
    // front) and its order within it: the sprite renderer's on the same node,
    // else the collider's own.
    int SortingLayerValue() const;
    void SetSortingLayerValue(int value) { sortingLayerValue_ = value; }
    int SortingOrder() const;
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    // Whether the world point (x and y) lies inside the shape.
    virtual bool OverlapPoint(Vector2 world) const = 0;

    // Every active and enabled collider, in the order they were enabled.
    static const std::vector<Collider2D*>& All();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void CopyColliderTo(Collider2D& other) const;

private:
    Vector2 offset_;
    int sortingLayerValue_ = 0;
    int sortingOrder_ = 0;
};

class VELMO_HOST_API BoxCollider2D : public Collider2D {
public:
    Vector2 Size() const { return size_; }
    void SetSize(Vector2 v) { size_ = v; }
    bool OverlapPoint(Vector2 world) const override;
    std::shared_ptr<Component> CloneComponent() const override;

private:
    Vector2 size_{1, 1};
};

class VELMO_HOST_API CircleCollider2D : public Collider2D {
public:
    float Radius() const { return radius_; }
    void SetRadius(float r) { radius_ = r; }
    bool OverlapPoint(Vector2 world) const override;
    std::shared_ptr<Component> CloneComponent() const override;

private:
    float radius_ = 0.5f;
};

}  // namespace Tech::Velmo::Host

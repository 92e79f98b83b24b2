#pragma once
// A rectangle placement: where a user-interface element sits inside its
// parent's rectangle. The anchors (fractions of the parent's rectangle) give
// a reference area; the element's size is that area's size plus SizeDelta,
// and its pivot lands at the anchors' pivot point plus AnchoredPosition. The
// placement keeps its node's local x and y in step (z is left alone), so
// world positions and the raycast see the layout; a placement without a
// parent placement leaves its node where it is.

#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API RectTransform : public Component {
public:
    Vector2 AnchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(Vector2 v);
    // Size minus the anchors' area (the size itself when both anchors meet).
    Vector2 SizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(Vector2 v);
    Vector2 Pivot() const { return pivot_; }
    void SetPivot(Vector2 v);
    Vector2 AnchorMin() const { return anchorMin_; }
    void SetAnchorMin(Vector2 v);
    Vector2 AnchorMax() const { return anchorMax_; }
    void SetAnchorMax(Vector2 v);

    // The element's size and its rectangle in the node's local coordinates.
    Vector2 Size() const;
    void SetSize(Vector2 size);
    Vector2 RectMin() const;
    // The corners in world coordinates: bottom left, top left, top right, bottom right.
    void GetWorldCorners(Vector3 (&corners)[4]) const;

    // The parent's placement, or null.
    RectTransform* ParentRect() const;
    // Puts the node (and every placement below it) where the anchors say.
    void ApplyLayout();

    // Set by a root canvas that sizes its own placement to the screen; an
    // overlay also puts its node at the screen's centre, so world units are pixels.
    void DriveAsScreen(Vector2 screenSize, bool placeNode);

    std::shared_ptr<Component> CloneComponent() const override;

protected:
    void Awake() override;

private:
    void changed();

    Vector2 anchoredPosition_;
    Vector2 sizeDelta_{100, 100};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
};

}  // namespace Tech::Velmo::Host

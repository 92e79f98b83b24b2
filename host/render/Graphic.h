#pragma once
// A drawn user-interface element: the base of images and texts. It has a
// colour and may be a raycast target, in which case the pointer raycast
// reports it when the point is inside its node's rectangle placement.

#include "host/core/Color.h"
#include "host/core/Component.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Graphic : public Component {
public:
    const Color& GetColor() const { return color_; }
    void SetColor(const Color& c) { color_ = c; }
    bool RaycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool value);

    std::shared_ptr<Component> CloneComponent() const override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    // Copies the graphic's own state into a clone (for derived classes' CloneComponent).
    void CopyGraphicTo(Graphic& other) const;

private:
    Color color_;
    bool raycastTarget_ = true;
};

}  // namespace Tech::Velmo::Host

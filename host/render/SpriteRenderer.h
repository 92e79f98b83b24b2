#pragma once
// A component that shows a sprite on its node: tint colour, sorting layer
// and order within it, and flips. The host keeps the state; a renderer draws it.

#include <memory>
#include <string>

#include "host/core/Color.h"
#include "host/core/Component.h"
#include "host/Export.h"
#include "host/render/Sprite.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API SpriteRenderer : public Component {
public:
    // Null shows nothing. A destroyed sprite reads as null.
    std::shared_ptr<Sprite> GetSprite() const;
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }

    const Color& GetColor() const { return color_; }
    void SetColor(const Color& c) { color_ = c; }

    // The layer by name; an unknown name is reported on the engine log and
    // the renderer goes to the default layer.
    std::string SortingLayerName() const;
    void SetSortingLayerName(std::string_view name);
    int SortingLayerID() const { return layerId_; }
    // The layer's order value (SortingLayers).
    int SortingLayerValue() const;
    // Order within the layer, kept to -32768..32767 as the engine stores it.
    int SortingOrder() const { return order_; }
    void SetSortingOrder(int order);

    bool FlipX() const { return flipX_; }
    void SetFlipX(bool f) { flipX_ = f; }
    bool FlipY() const { return flipY_; }
    void SetFlipY(bool f) { flipY_ = f; }

    std::shared_ptr<Component> CloneComponent() const override;

private:
    std::shared_ptr<Sprite> sprite_;
    Color color_;
    int layerId_ = 0;
    int order_ = 0;
    bool flipX_ = false;
    bool flipY_ = false;
};

}  // namespace Tech::Velmo::Host

/*
 * Keeps the drawing state of a sprite on a node, storing the sorting layer as an id and asking
 * SortingLayers for its name and order value whenever they are read.
 */
#include "host/render/SpriteRenderer.h"

#include <algorithm>

#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/scene/SortingLayers.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Host::SpriteRenderer)

namespace Tech::Velmo::Host {

std::shared_ptr<Sprite> SpriteRenderer::GetSprite() const {
    return sprite_ && !sprite_->IsDestroyed() ? sprite_ : nullptr;
}

std::string SpriteRenderer::SortingLayerName() const {
    std::string name = SortingLayers::NameOf(layerId_);
    // An id that yields no name reads as the default layer.
    return name.empty() ? std::string(SortingLayers::DefaultName) : name;
}

void SpriteRenderer::SetSortingLayerName(std::string_view name) {
    int id = SortingLayers::IdOf(name);
    // A negative id means the name was not found; id 0 replaces it, so the previous layer is not
    // kept.
    if (id < 0) {
        EngineLog::Warning("Sorting layer '" + std::string(name) + "' does not exist; using " + std::string(SortingLayers::DefaultName));
        id = 0;
    }
    layerId_ = id;
}

int SpriteRenderer::SortingLayerValue() const { return SortingLayers::ValueOfId(layerId_); }

// Out-of-range orders saturate: 40000 is stored as 32767.
void SpriteRenderer::SetSortingOrder(int order) { order_ = std::clamp(order, -32768, 32767); }

std::shared_ptr<Component> SpriteRenderer::CloneComponent() const {
    auto c = std::make_shared<SpriteRenderer>();
    // The clone shares the sprite; a field added to the class must be copied here too.
    c->sprite_ = sprite_;
    c->color_ = color_;
    c->layerId_ = layerId_;
    c->order_ = order_;
    c->flipX_ = flipX_;
    c->flipY_ = flipY_;
    return c;
}

}  // namespace Tech::Velmo::Host

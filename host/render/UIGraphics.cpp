/*
 * Holds the out-of-line parts of the image and text elements, mainly their cloning: shared Graphic
 * state is copied first, then each class's own fields.
 */
#include <algorithm>

#include "host/core/ComponentRegistry.h"
#include "host/render/Image.h"
#include "host/render/Text.h"

namespace Tech::Velmo::Host {

// A destroyed sprite reads as null, although sprite_ still refers to it.
std::shared_ptr<Sprite> Image::GetSprite() const { return sprite_ && !sprite_->IsDestroyed() ? sprite_ : nullptr; }

std::shared_ptr<Component> Image::CloneComponent() const {
    auto c = std::make_shared<Image>();
    CopyGraphicTo(*c);
    c->sprite_ = sprite_;
    return c;
}

void Text::SetFontSize(int size) { fontSize_ = std::clamp(size, 1, 512); }

// The copy shares the font asset but may give its own missing-font warning, since warnedNoFont_ is
// not copied.
std::shared_ptr<Component> Text::CloneComponent() const {
    auto c = std::make_shared<Text>();
    CopyGraphicTo(*c);
    c->text_ = text_;
    c->font_ = font_;
    c->fontSize_ = fontSize_;
    c->alignment_ = alignment_;
    return c;
}

}  // namespace Tech::Velmo::Host

VELMO_HOST_COMPONENT(Tech::Velmo::Host::Image)
VELMO_HOST_COMPONENT(Tech::Velmo::Host::Text)

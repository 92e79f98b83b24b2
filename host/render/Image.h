#pragma once
// A user-interface image: a sprite (or, without one, a plain rectangle of the
// graphic's colour) stretched over its node's rectangle placement.

#include <memory>

#include "host/Export.h"
#include "host/render/Graphic.h"
#include "host/render/Sprite.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Image : public Graphic {
public:
    // A destroyed sprite reads as null.
    std::shared_ptr<Sprite> GetSprite() const;
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }

    std::shared_ptr<Component> CloneComponent() const override;

private:
    std::shared_ptr<Sprite> sprite_;
};

}  // namespace Tech::Velmo::Host

#pragma once
// Cropping, resizing, camera pictures and decoding of images (engine textures).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/render/Camera.h"
#include "host/core/Rect.h"
#include "host/render/Sprite.h"
#include "host/render/Texture2D.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API ImageUtils {
public:
    // The block `srcRect` of `srcImg` (each value truncated), resized to
    // width x height (a value <= 0 keeps the block's). Null (and an error
    // line) for a null source or a block outside it.
    static std::shared_ptr<Host::Texture2D> CutAndResizeImg(const Host::Texture2D* srcImg, const Host::Rect& srcRect, int width = -1,
                                                            int height = -1);
    // `src` drawn into a width x height picture (bilinear) and read back.
    // Null (and an error line) for a null source or a size the targets refuse.
    static std::shared_ptr<Host::Texture2D> Resize(const Host::Texture2D* src, int width, int height);
    // What `camera` sees, width x height.
    static std::shared_ptr<Host::Texture2D> CameraPicture(Host::Camera* camera, int width, int height);
    // The largest centred rectangle of aspect `ratio` inside width x height.
    static Host::Rect MakeImageCropRect(float width, float height, float ratio);
    // A texture decoded from PNG or JPEG bytes; absent for no bytes, null
    // (and "Load image error : " + the reason) when they do not decode.
    static std::shared_ptr<Host::Texture2D> LoadImage(const std::optional<std::vector<std::uint8_t>>& data);
    // A sprite over the whole texture, pivot in the middle; null for null.
    static std::shared_ptr<Host::Sprite> TextureToSprite(const std::shared_ptr<Host::Texture2D>& texture);
};

}  // namespace Tech::Velmo::Stage::Utils

#pragma once
// Copies between textures and render targets, and reading pixels back.

#include <memory>

#include "host/Export.h"
#include "host/core/Rect.h"
#include "host/render/RenderTexture.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Graphics {
public:
    // Draws `source` over the whole of `target` (null: the active target, or
    // the screen), scaled with bilinear filtering; the target's old pixels
    // are replaced. A destroyed source draws nothing.
    static void Blit(const Texture2D& source, const std::shared_ptr<RenderTexture>& target);
    static void Blit(const RenderTexture& source, const std::shared_ptr<RenderTexture>& target);
};

// Reads the block `source` of the active target (or the screen; y = 0 at the
// target's top row) into `destination` at (destX, destY). Pixels outside
// either side are skipped. False (nothing read) when the texture is destroyed.
VELMO_HOST_API bool ReadPixels(Texture2D& destination, const Rect& source, int destX, int destY);

}  // namespace Tech::Velmo::Host

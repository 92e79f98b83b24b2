#pragma once
// PNG encoding (libdeflate) and decoding images into existing textures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/Export.h"
#include "host/render/RenderTexture.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ImageConversion {
public:
    // The texture or target as PNG bytes (RGBA, or RGB for an RGB24 texture);
    // empty for a destroyed texture.
    static std::vector<std::uint8_t> EncodeToPNG(const Texture2D& texture);
    static std::vector<std::uint8_t> EncodeToPNG(const RenderTexture& target);
    // Decodes a PNG or JPEG into `texture`, which takes the image's size and
    // format. On failure the texture is left as it was and `error` (when
    // given) says why.
    static bool LoadImage(Texture2D& texture, std::span<const std::uint8_t> encoded, std::string* error = nullptr);
    // Writes PNG bytes to a file durably (support/DurableFile.h).
    static bool WritePNG(const std::string& path, const std::vector<std::uint8_t>& png, std::string* error = nullptr);
};

}  // namespace Tech::Velmo::Host

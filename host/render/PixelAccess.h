#pragma once
// Inline texel reads and writes for the pixel formats, shared by the copy and
// drawing code (internal to host/).

#include <cstdint>

#include "host/Export.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host::Pixels {

inline Color32 Read(const std::uint8_t* p, TextureFormat f) {
    switch (f) {
        case TextureFormat::RGBA32: return {p[0], p[1], p[2], p[3]};
        case TextureFormat::BGRA32: return {p[2], p[1], p[0], p[3]};
        case TextureFormat::RGB24: return {p[0], p[1], p[2], 255};
    }
    return {};
}

inline void Write(std::uint8_t* p, TextureFormat f, Color32 c) {
    switch (f) {
        case TextureFormat::RGBA32: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
        case TextureFormat::BGRA32: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
        case TextureFormat::RGB24: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
    }
}

// A read-only view of pixels in a format, rows top first.
struct VELMO_HOST_API View {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::RGBA32;
    int bpp = 4;

    Color32 At(int x, int y) const {
        return Read(data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                               static_cast<std::size_t>(bpp),
                    format);
    }
};

}  // namespace Tech::Velmo::Host::Pixels

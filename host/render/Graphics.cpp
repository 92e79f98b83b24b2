/*
 * Scales pictures into a render target and copies pixels from a target back into a texture, all on
 * the CPU. Both Blit overloads wrap their source in a Pixels::View and hand it to one bilinear
 * loop, while ReadPixels goes the other way, pixel by pixel. A null target resolves to the active
 * target and then to the screen's buffer; ReadPixels takes the same route, so whatever is active
 * at the call decides which picture is read.
 */
#include "host/render/Graphics.h"

#include <algorithm>
#include <cmath>

#include "host/render/PixelAccess.h"

namespace Tech::Velmo::Host {

namespace {

std::shared_ptr<RenderTexture> targetOrActive(const std::shared_ptr<RenderTexture>& target) {
    // The result shares ownership, so the target lives until the copy ends.
    if (target) return target;
    if (auto active = RenderTexture::Active()) return active;
    return ScreenBuffer::Get();
}

// Bilinear scaling with pixel centres aligned and edges clamped.
void scale(const Pixels::View& src, RenderTexture& dst) {
    const int dw = dst.Width(), dh = dst.Height();
    const float sx = static_cast<float>(src.width) / static_cast<float>(dw);
    const float sy = static_cast<float>(src.height) / static_cast<float>(dh);
    std::uint8_t* out = dst.Pixels().data();
    for (int y = 0; y < dh; ++y) {
        // The half-pixel shifts line up centres. Shrinking 4 rows to 2 gives sy = 2, so y = 0 maps
        // to 0.5 and averages rows 0 and 1 equally; growing 2 rows to 4 maps y = 0 to -0.25, which
        // the clamp turns into row 0.
        const float fy = std::clamp((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f, static_cast<float>(src.height - 1));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, src.height - 1);
        const float ty = fy - static_cast<float>(y0);
        for (int x = 0; x < dw; ++x, out += 4) {
            const float fx = std::clamp((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f, static_cast<float>(src.width - 1));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, src.width - 1);
            const float tx = fx - static_cast<float>(x0);
            const Color32 a = src.At(x0, y0), b = src.At(x1, y0), c = src.At(x0, y1), d = src.At(x1, y1);
            auto mix = [&](std::uint8_t p, std::uint8_t q, std::uint8_t r, std::uint8_t s) {
                const float top = static_cast<float>(p) + (static_cast<float>(q) - static_cast<float>(p)) * tx;
                const float bottom = static_cast<float>(r) + (static_cast<float>(s) - static_cast<float>(r)) * tx;
                return static_cast<std::uint8_t>(std::lround(top + (bottom - top) * ty));
            };
            out[0] = mix(a.r, b.r, c.r, d.r);
            out[1] = mix(a.g, b.g, c.g, d.g);
            out[2] = mix(a.b, b.b, c.b, d.b);
            out[3] = mix(a.a, b.a, c.a, d.a);
        }
    }
}

}  // namespace

void Graphics::Blit(const Texture2D& source, const std::shared_ptr<RenderTexture>& target) {
    if (source.IsDestroyed() || source.RawTextureData().empty()) return;
    auto dst = targetOrActive(target);
    scale({source.RawTextureData().data(), source.Width(), source.Height(), source.Format(),
           static_cast<int>(BytesPerPixel(source.Format()))},
          *dst);
}

void Graphics::Blit(const RenderTexture& source, const std::shared_ptr<RenderTexture>& target) {
    auto dst = targetOrActive(target);
    // Scaling a buffer onto itself would read pixels it had already overwritten, so this case
    // leaves the target alone.
    if (dst.get() == &source) return;
    scale({source.Pixels().data(), source.Width(), source.Height(), TextureFormat::RGBA32, 4}, *dst);
}

bool ReadPixels(Texture2D& destination, const Rect& source, int destX, int destY) {
    if (destination.IsDestroyed() || destination.RawTextureData().empty()) return false;
    auto src = targetOrActive(nullptr);
    // The casts cut towards zero, so 2.7 becomes 2.
    const int sx = static_cast<int>(source.x), sy = static_cast<int>(source.y);
    const int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
    const TextureFormat f = destination.Format();
    const std::size_t bpp = BytesPerPixel(f);
    auto out = destination.RawTextureData();
    for (int y = 0; y < h; ++y) {
        const int ry = sy + y, dy = destY + y;
        // Skipping pixels instead of moving the block keeps both sides aligned: with destX = -2,
        // source column sx + 2 lands in column 0.
        if (ry < 0 || ry >= src->Height() || dy < 0 || dy >= destination.Height()) continue;
        for (int x = 0; x < w; ++x) {
            const int rx = sx + x, dx = destX + x;
            if (rx < 0 || rx >= src->Width() || dx < 0 || dx >= destination.Width()) continue;
            Pixels::Write(out.data() + (static_cast<std::size_t>(dy) * static_cast<std::size_t>(destination.Width()) +
                                        static_cast<std::size_t>(dx)) * bpp,
                          f, src->GetPixel(rx, ry));
        }
    }
    // True also when every pixel fell outside; Apply is left to the caller.
    return true;
}

}  // namespace Tech::Velmo::Host

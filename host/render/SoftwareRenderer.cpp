/*
 * Draws sprites, interface canvases and text into RGBA8 buffers on the CPU. RenderScreen prepares
 * the screen buffer, runs RenderCamera for the cameras without a target of their own, then puts
 * RenderOverlays on top. Sprites and images become parallelograms for drawQuad, while text is
 * blended glyph by glyph. Camera and canvas coordinates have y pointing up and are flipped on the
 * way in; after that, rows count from the top. There is no depth buffer, so drawing order alone
 * decides what covers what. The opacity and font caches are statics without locks.
 */
#include "host/render/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "host/core/Application.h"
#include "host/render/Camera.h"
#include "host/render/FontFace.h"
#include "host/scene/Canvas.h"
#include "host/core/EngineLog.h"
#include "host/render/Image.h"
#include "host/render/ImageConversion.h"
#include "host/render/PixelAccess.h"
#include "host/scene/RectTransform.h"
#include "host/scene/Scene.h"
#include "host/scene/SceneNode.h"
#include "host/render/Screen.h"
#include "host/render/SpriteRenderer.h"
#include "host/render/Text.h"

namespace Tech::Velmo::Host {

namespace {

struct Vec2 {
    float x, y;
};

struct Clip {
    // With x0 = 0 and x1 = 1280 the columns are 0 to 1279; x0 >= x1 means nothing to draw.
    int x0, y0, x1, y1;  // half-open, in target rows (y = 0 at the top)
};

// Multiplies two values in 0..255 as if they were fractions, rounding to nearest: 128 * 128 gives
// 16511 / 255 = 64, and 255 leaves the other value unchanged.
inline std::uint8_t mul255(int a, int b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Clamping comes first, so 1.5 gives 255 instead of wrapping; 0.5 gives 128.
inline std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Source-over blending of one pixel; `s` is already tinted, `a` its alpha.
inline void blend(std::uint8_t* d, int r, int g, int b, int a) {
    if (a >= 255) {
        d[0] = static_cast<std::uint8_t>(r);
        d[1] = static_cast<std::uint8_t>(g);
        d[2] = static_cast<std::uint8_t>(b);
        d[3] = 255;
        return;
    }
    if (a <= 0) return;
    const int ia = 255 - a;
    // Adding 127 rounds to nearest: white at a = 128 over black gives (255 * 128 + 127) / 255 =
    // 128.
    d[0] = static_cast<std::uint8_t>((r * a + d[0] * ia + 127) / 255);
    d[1] = static_cast<std::uint8_t>((g * a + d[1] * ia + 127) / 255);
    d[2] = static_cast<std::uint8_t>((b * a + d[2] * ia + 127) / 255);
    // An opaque destination stays opaque, since a + ia is 255.
    d[3] = static_cast<std::uint8_t>(a + (d[3] * ia + 127) / 255);
}

// The x range [lo, hi) of pixel columns whose centres give 0 <= u0 + k*x < 1.
inline bool span(float u0, float k, float& lo, float& hi) {
    // With k = 0 the coordinate is the same along the row, so the row is wholly in or wholly out,
    // and the division below is avoided.
    if (k == 0) return u0 >= 0 && u0 < 1;
    float a = -u0 / k, b = (1 - u0) / k;
    // A negative k reverses the limits: u0 = 1.5 and k = -0.5 give a = 3 and b = 1 before the
    // swap.
    if (k < 0) std::swap(a, b);
    // The range is narrowed, not set, so calls for u and v one after the other leave the part of
    // the clip where both hold.
    lo = std::max(lo, a);
    hi = std::min(hi, b);
    return lo < hi;
}

struct Source {
    // Borrows the texture's pixels, so a Source must not outlive the texture or a change of its
    // buffer.
    Pixels::View view;
    int rx, ry, rw, rh;  // the sprite's block of the texture
    bool flipX = false, flipY = false;
    bool opaque = false;  // every texel of the block has alpha 255
};

// Blends a run of RGBA32 texels over a run of pixels; written plainly so the
// compiler vectorises it.
inline void blendRun(std::uint8_t* d, const std::uint8_t* s, int n, int tr, int tg, int tb, int ta) {
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        // (v + 128) * 257 >> 16 stands in for a rounded division by 255, without a divide: 255 *
        // 255 gives 255 and 128 * 128 gives 64. The largest product is about 16.7 million, well
        // inside an int. A texel with a = 0 needs no branch, because the formula then returns the
        // destination byte unchanged.
        const int a = (s[3] * ta + 128) * 257 >> 16;
        const int ia = 255 - a;
        const int r = (s[0] * tr + 128) * 257 >> 16, g = (s[1] * tg + 128) * 257 >> 16, b = (s[2] * tb + 128) * 257 >> 16;
        d[0] = static_cast<std::uint8_t>(((r * a + d[0] * ia) + 128) * 257 >> 16);
        d[1] = static_cast<std::uint8_t>(((g * a + d[1] * ia) + 128) * 257 >> 16);
        d[2] = static_cast<std::uint8_t>(((b * a + d[2] * ia) + 128) * 257 >> 16);
        d[3] = static_cast<std::uint8_t>(a + ((d[3] * ia + 128) * 257 >> 16));
    }
}

// Maps the parallelogram p0 (u = v = 0), p1 (u = 1), p3 (v = 1) onto the
// target: every pixel whose centre lies inside gets the source's texel
// (nearest), tinted and blended. Without a source the tint fills it.
void drawQuad(RenderTexture& target, const Clip& clip, Vec2 p0, Vec2 p1, Vec2 p3, const Source* src, Color tint) {
    const float ux = p1.x - p0.x, uy = p1.y - p0.y, vx = p3.x - p0.x, vy = p3.y - p0.y;
    // The signed area of the parallelogram. Near zero it covers no pixels worth drawing, and the
    // gradients below would divide by it.
    const float det = ux * vy - uy * vx;
    if (std::fabs(det) < 1e-6f) return;
    // p1 + v is the fourth corner, which the caller does not pass.
    const float minX = std::min({p0.x, p1.x, p3.x, p1.x + vx}), maxX = std::max({p0.x, p1.x, p3.x, p1.x + vx});
    const float minY = std::min({p0.y, p1.y, p3.y, p1.y + vy}), maxY = std::max({p0.y, p1.y, p3.y, p1.y + vy});
    const int y0 = std::max(clip.y0, static_cast<int>(std::floor(minY)));
    // The extra row is only a margin; the v tests further down drop rows whose centres lie
    // outside.
    const int y1 = std::min(clip.y1, static_cast<int>(std::ceil(maxY)) + 1);
    if (y0 >= y1) return;
    // The inverse of the edge matrix: how far u and v move per pixel to the right and per row
    // down. A quad at (10, 20), 100 wide and 50 high, has det = 5000, dudx = 0.01 and dvdy = 0.02,
    // with the other two zero.
    const float dudx = vy / det, dvdx = -uy / det;
    const float dudy = -vx / det, dvdy = ux / det;
    const int tr = toByte(tint.r), tg = toByte(tint.g), tb = toByte(tint.b), ta = toByte(tint.a);
    if (ta == 0) return;
    // A white tint leaves the colours as they are, which lets opaque blocks be copied instead of
    // blended.
    const bool plain = tr == 255 && tg == 255 && tb == 255;
    const int width = target.Width();
    std::uint8_t* pixels = target.Pixels().data();

    // Axis-aligned and one texel per pixel (the common 2D case): the column
    // range is the same on every row, so each row is one copy or blend.
    if (src && uy == 0 && vx == 0 && !src->flipX && src->view.format == TextureFormat::RGBA32 &&
        std::fabs(ux - static_cast<float>(src->rw)) < 1e-3f) {
        float lo = static_cast<float>(clip.x0), hi = static_cast<float>(clip.x1);
        // The first argument is u at the centre of column 0. With p0.x = 10 and a width of 100 it
        // is -0.095, so lo = 9.5 and hi = 109.5, and rounding both up gives columns 10 to 109.
        if (!span((0.5f - p0.x) * dudx, dudx, lo, hi)) return;
        const int xs = std::max(clip.x0, static_cast<int>(std::ceil(lo))), xe = std::min(clip.x1, static_cast<int>(std::ceil(hi)));
        if (xs >= xe) return;
        // The texel under the first visible column. A 100-wide sprite at p0.x = -5 starts at xs =
        // 0 with 5.5 * 0.01 * 100 = 5.5, so texel 5.
        const int ix = std::clamp(static_cast<int>((0.5f + static_cast<float>(xs) - p0.x) * dudx * static_cast<float>(src->rw)), 0, src->rw - 1);
        // Stops the run at the block's right edge; texels beyond it may belong to another sprite
        // of the same texture.
        const int n = std::min(xe - xs, src->rw - ix);
        const std::size_t stride = static_cast<std::size_t>(src->view.width) * 4;
        const bool copy = src->opaque && plain && ta == 255;
        for (int y = y0; y < y1; ++y) {
            // Height may still be scaled on this path: v picks a source row for each target row,
            // so rows can repeat or be left out.
            const float v = (static_cast<float>(y) + 0.5f - p0.y) * dvdy;
            if (v < 0 || v >= 1) continue;
            int iy = std::min(static_cast<int>(v * static_cast<float>(src->rh)), src->rh - 1);
            // A vertical flip only picks another row, so the run itself still goes left to right.
            // A horizontal flip would need a reversed run and is therefore kept off this path.
            if (src->flipY) iy = src->rh - 1 - iy;
            std::uint8_t* d = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(xs)) * 4;
            const std::uint8_t* s = src->view.data + static_cast<std::size_t>(src->ry + iy) * stride + static_cast<std::size_t>(src->rx + ix) * 4;
            if (copy) std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
            else blendRun(d, s, n, tr, tg, tb, ta);
        }
        return;
    }

    for (int y = y0; y < y1; ++y) {
        // u and v at the centre of pixel (0, y).
        const float cx = 0.5f - p0.x, cy = static_cast<float>(y) + 0.5f - p0.y;
        // Starting again from the row number, instead of adding up row by row, keeps rounding
        // errors from growing down the quad.
        const float u0 = cx * dudx + cy * dudy, v0 = cx * dvdx + cy * dvdy;
        float lo = static_cast<float>(std::max(clip.x0, static_cast<int>(std::floor(minX))));
        float hi = static_cast<float>(std::min(clip.x1, static_cast<int>(std::ceil(maxX)) + 1));
        // A pixel is inside only when u and v both are, so the second call narrows what the first
        // one left.
        if (!span(u0, dudx, lo, hi) || !span(v0, dvdx, lo, hi)) continue;
        // u0 and v0 already stand at pixel centres, so the spans are in pixel indices.
        const int xs = std::max(clip.x0, static_cast<int>(std::ceil(lo)));
        const int xe = std::min(clip.x1, static_cast<int>(std::ceil(hi)));
        if (xs >= xe) continue;
        std::uint8_t* d = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(xs)) * 4;
        if (!src) {
            for (int x = xs; x < xe; ++x, d += 4) blend(d, tr, tg, tb, ta);
            continue;
        }
        const float fw = static_cast<float>(src->rw), fh = static_cast<float>(src->rh);
        // From here on the coordinates count texels within the block, not fractions of it.
        float tu = (u0 + dudx * static_cast<float>(xs)) * fw, tv = (v0 + dvdx * static_cast<float>(xs)) * fh;
        const float du = dudx * fw, dv = dvdx * fh;
        const std::size_t bpp = static_cast<std::size_t>(src->view.bpp);
        const std::size_t stride = static_cast<std::size_t>(src->view.width) * bpp;
        // One texel per pixel along an unflipped row of an RGBA32 texture: copy or blend runs.
        if (dv == 0 && std::fabs(du - 1) < 1e-4f && !src->flipX && src->view.format == TextureFormat::RGBA32) {
            // Catches rows the path above leaves over, such as those of sheared quads or widths
            // slightly off: rw = 256 with ux = 256.01 misses the first test, but du = 0.99996
            // passes this one.
            int ix = std::clamp(static_cast<int>(tu), 0, src->rw - 1);
            int iy = std::clamp(static_cast<int>(tv), 0, src->rh - 1);
            if (src->flipY) iy = src->rh - 1 - iy;
            const int n = std::min(xe - xs, src->rw - ix);
            const std::uint8_t* s = src->view.data + static_cast<std::size_t>(src->ry + iy) * stride + static_cast<std::size_t>(src->rx + ix) * 4;
            if (src->opaque && plain && ta == 255) std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
            else blendRun(d, s, n, tr, tg, tb, ta);
            continue;
        }
        for (int x = xs; x < xe; ++x, d += 4, tu += du, tv += dv) {
            // Rounding in the running sums can put tu or tv just outside the block at the ends of
            // a row, so both are clamped before use.
            int ix = std::clamp(static_cast<int>(tu), 0, src->rw - 1);
            int iy = std::clamp(static_cast<int>(tv), 0, src->rh - 1);
            // Mirrored within the block, not the texture: with rw = 10, column 0 reads column 9.
            if (src->flipX) ix = src->rw - 1 - ix;
            if (src->flipY) iy = src->rh - 1 - iy;
            const std::uint8_t* s = src->view.data + static_cast<std::size_t>(src->ry + iy) * stride +
                                    static_cast<std::size_t>(src->rx + ix) * bpp;
            const Color32 c = Pixels::Read(s, src->view.format);
            // The texel's own alpha and the tint's multiply, so either one can make the pixel
            // transparent.
            const int a = ta == 255 ? c.a : mul255(c.a, ta);
            if (plain) blend(d, c.r, c.g, c.b, a);
            else blend(d, mul255(c.r, tr), mul255(c.g, tg), mul255(c.b, tb), a);
        }
    }
}

// Whether a texture block is fully opaque, remembered per texture until it is applied again.
bool opaqueBlock(const Texture2D& tex, int rx, int ry, int rw, int rh) {
    struct Entry {
        std::uint64_t applied;
        int rx, ry, rw, rh;
        bool opaque;
    };
    static std::unordered_map<const Texture2D*, Entry> cache;
    // Dropping everything bounds the map, entries of textures that are gone included.
    if (cache.size() > 4096) cache.clear();
    auto it = cache.find(&tex);
    // The remembered answer counts only for the same block and the same ApplyCount. Pixels changed
    // without Apply therefore keep the old answer.
    if (it != cache.end() && it->second.applied == tex.ApplyCount() && it->second.rx == rx && it->second.ry == ry &&
        it->second.rw == rw && it->second.rh == rh)
        return it->second.opaque;
    // RGB24 stores no alpha and reads as 255, so no scan is needed.
    bool opaque = tex.Format() == TextureFormat::RGB24;
    if (tex.Format() != TextureFormat::RGB24) {
        opaque = true;
        const auto data = tex.RawTextureData();
        for (int y = ry; y < ry + rh && opaque; ++y)
            for (int x = rx; x < rx + rw; ++x)
                if (data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(tex.Width()) + static_cast<std::size_t>(x)) * 4 + 3] != 255) {
                    // The break leaves only this row; the loop condition on `opaque` ends the
                    // outer loop.
                    opaque = false;
                    break;
                }
    }
    // A texture has one entry, so asking about another block of it replaces the previous answer.
    cache[&tex] = {tex.ApplyCount(), rx, ry, rw, rh, opaque};
    return opaque;
}

Source spriteSource(const Sprite& sprite, bool flipX, bool flipY) {
    // Dereferenced without a check, so the sprite must have passed usable() first.
    const Texture2D& tex = *sprite.Texture();
    const Rect& r = sprite.GetRect();
    Source s;
    s.view = {tex.RawTextureData().data(), tex.Width(), tex.Height(), tex.Format(), static_cast<int>(BytesPerPixel(tex.Format()))};
    s.rx = static_cast<int>(r.x);
    s.ry = static_cast<int>(r.y);
    // At least one texel, because drawQuad clamps to 0..rw - 1 and that range must not be empty.
    s.rw = std::max(1, static_cast<int>(r.width));
    s.rh = std::max(1, static_cast<int>(r.height));
    s.flipX = flipX;
    s.flipY = flipY;
    s.opaque = opaqueBlock(tex, s.rx, s.ry, s.rw, s.rh);
    return s;
}

bool usable(const std::shared_ptr<Sprite>& sprite) {
    return sprite && sprite->Texture() && !sprite->Texture()->IsDestroyed() && !sprite->Texture()->RawTextureData().empty();
}

void collectRenderers(SceneNode* node, std::vector<SpriteRenderer*>& out) {
    // Returning here drops the whole subtree, so an active child of an inactive node is not drawn.
    if (!node->ActiveSelf() || node->IsDestroyed()) return;
    for (const auto& r : node->GetComponents<SpriteRenderer>())
        if (r->IsActiveAndEnabled()) out.push_back(r.get());
    // Parents go in before their children; RenderCamera uses this order as its last tie-breaker.
    for (const auto& child : node->Children()) collectRenderers(child.get(), out);
}

// ---- text -------------------------------------------------------------

// Faces by font asset and size; a font that cannot be drawn is remembered as
// null. An entry is the asset's only while that asset lives: a new asset may
// reuse the address of one that is gone.
struct CachedFace {
    std::weak_ptr<Asset> font;
    std::unique_ptr<FontFace> face;
};
std::map<std::pair<const Asset*, int>, CachedFace>& fontCache() {
    static std::map<std::pair<const Asset*, int>, CachedFace> cache;
    return cache;
}

FontFace* face(const std::shared_ptr<Asset>& font, int size) {
    // A null result tells drawText to draw nothing.
    if (!font || font->IsDestroyed() || size < 1) return nullptr;
    auto& cache = fontCache();
    // A missing key creates an empty entry, whose lock() gives null, so a first use takes the
    // opening branch below.
    auto& entry = cache[std::make_pair(font.get(), size)];
    if (entry.font.lock() != font) {
        std::string why;
        // Recorded even when opening fails, so the failure is remembered and the warning is not
        // repeated for this asset and size on every frame.
        entry.font = font;
        entry.face = FontFace::Open(font->Data(), size, why);
        if (!entry.face)
            EngineLog::Warning("Font " + font->Name() + " is not a TrueType or OpenType font (" + why + "); its texts are not drawn");
    }
    return entry.face.get();
}

// UTF-8 to code points; a bad byte becomes U+FFFD.
std::vector<std::uint32_t> codepoints(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a continuation byte or an
        // impossible lead byte.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the string is treated as a bad byte, which also keeps
        // the inner loop within the string.
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The shift leaves the lead byte's payload bits, such as 0x1F for n = 2. C3 A9 gives 3,
        // then (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        bool bad = false;
        for (int k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc >> 6) != 2) bad = true;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(bad ? 0xFFFD : cp);
        // After a bad sequence only the lead byte is skipped, so a valid character right behind it
        // is still decoded.
        i += bad ? 1 : static_cast<std::size_t>(n);
    }
    return out;
}

void drawText(RenderTexture& target, const Text& text, const Clip& box, float alpha) {
    if (text.GetText().empty()) return;
    if (!text.GetFont()) {
        // Silence here cost module authors time: a text with no font shows nothing.
        if (text.TakeNoFontWarning())
            EngineLog::Warning("Text on " + (text.Node() ? text.Node()->Name() : std::string("a detached node")) +
                               " has no font; it is not drawn (set one with Text::SetFont)");
        return;
    }
    FontFace* f = face(text.GetFont(), text.FontSize());
    if (!f) return;
    const Color& col = text.GetColor();
    // The node's alpha multiplies the text's own before rounding to a byte.
    const int r = toByte(col.r), g = toByte(col.g), b = toByte(col.b), a = toByte(col.a * alpha);
    if (a == 0) return;
    // Lines break only at '\n', not at the box's width. A trailing '\n' leaves an empty last line,
    // which still counts in the centring.
    std::vector<std::vector<std::uint32_t>> lines(1);
    for (std::uint32_t cp : codepoints(text.GetText())) {
        if (cp == '\n') lines.emplace_back();
        else if (cp != '\r') lines.back().push_back(cp);
    }
    const float total = f->LineHeight() * static_cast<float>(lines.size());
    // Centres the block of lines vertically. In a box from row 100 to 160, two lines of height 20
    // start at (260 - 40) / 2 = 110; with an ascent of 15 the first baseline is 125 and the next
    // 145.
    float baseline = (static_cast<float>(box.y0 + box.y1) - total) / 2 + f->Ascent();
    const int width = target.Width();
    std::uint8_t* pixels = target.Pixels().data();
    for (const auto& line : lines) {
        // Measured before drawing, because centred and right-aligned lines need the width to place
        // the pen. The sum must use the same advances and kerning as the drawing loop below.
        float lineWidth = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            lineWidth += f->GetGlyph(line[i]).advance;
            if (i + 1 < line.size()) lineWidth += f->Kerning(line[i], line[i + 1]);
        }
        float pen = static_cast<float>(box.x0);
        if (text.Alignment() == TextAlignment::Center) pen = (static_cast<float>(box.x0 + box.x1) - lineWidth) / 2;
        else if (text.Alignment() == TextAlignment::Right) pen = static_cast<float>(box.x1) - lineWidth;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const FontFace::Glyph& gl = f->GetGlyph(line[i]);
            // Only the glyph's position is rounded; the pen keeps its fraction, so rounding errors
            // do not add up along the line.
            const int gx = static_cast<int>(std::lround(pen)) + gl.xoff, gy = static_cast<int>(std::lround(baseline)) + gl.yoff;
            for (int yy = 0; yy < gl.height; ++yy) {
                const int ty = gy + yy;
                // Glyph parts outside the box are cut off, which also keeps the writes inside the
                // target.
                if (ty < box.y0 || ty >= box.y1) continue;
                for (int xx = 0; xx < gl.width; ++xx) {
                    const int tx = gx + xx;
                    if (tx < box.x0 || tx >= box.x1) continue;
                    const int cov = gl.coverage[static_cast<std::size_t>(yy) * static_cast<std::size_t>(gl.width) + static_cast<std::size_t>(xx)];
                    if (cov == 0) continue;
                    blend(pixels + (static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx)) * 4, r, g, b,
                          mul255(cov, a));
                }
            }
            pen += gl.advance;
            if (i + 1 < line.size()) pen += f->Kerning(line[i], line[i + 1]);
        }
        baseline += f->LineHeight();
    }
}

// ---- user interface ---------------------------------------------------

struct UIDraw {
    RenderTexture& target;
    SceneNode* root;
    // Half of Canvas::ScreenSize, used to move the origin from the root canvas's centre to the
    // screen's bottom left corner.
    Vec2 half;
    Clip screen;
};

Vec2 toTarget(const UIDraw& ui, const Vector3& world) {
    const Vector3 local = ui.root->InverseTransformPoint(world);
    // With a 1280 x 720 screen and target, local (0, 100) becomes (640, 720 - 460) = (640, 260).
    return {local.x + ui.half.x, static_cast<float>(ui.target.Height()) - (local.y + ui.half.y)};
}

float elementAlpha(const SceneNode& node) {
    // Only this node's own CanvasRenderer is asked; a node without one draws at full alpha.
    if (auto cr = node.GetComponent<CanvasRenderer>()) return std::clamp(cr->GetAlpha(), 0.0f, 1.0f);
    return 1;
}

void drawElements(const UIDraw& ui, SceneNode* node, bool isStart) {
    // The starting node carries the very canvas being drawn, so without this exception the walk
    // would stop at once. Sorting canvases met deeper down end their branch, because
    // RenderOverlays starts a separate walk for them.
    if (!isStart) {
        for (const auto& c : node->GetComponents<Canvas>())
            if (c->IsActiveAndEnabled() && c->IsSortingCanvas()) return;  // drawn on its own
    }
    if (auto rect = node->GetComponent<RectTransform>()) {
        Vector3 corners[4];  // bottom left, top left, top right, bottom right
        rect->GetWorldCorners(corners);
        const Vec2 bl = toTarget(ui, corners[0]), tl = toTarget(ui, corners[1]), tr = toTarget(ui, corners[2]);
        const float alpha = elementAlpha(*node);
        for (const auto& graphic : node->GetComponents<Graphic>()) {
            if (!graphic->IsActiveAndEnabled()) continue;
            if (auto* image = dynamic_cast<Image*>(graphic.get())) {
                Color tint = image->GetColor();
                tint.a *= alpha;
                // The local pointer keeps the sprite alive while drawQuad reads its texture.
                auto sprite = image->GetSprite();
                if (usable(sprite)) {
                    const Source src = spriteSource(*sprite, false, false);
                    // Top left, top right, bottom left: the block's first row then lies along the
                    // rectangle's upper edge, and a rotated rectangle stays rotated.
                    drawQuad(ui.target, ui.screen, tl, tr, bl, &src, tint);
                } else {
                    drawQuad(ui.target, ui.screen, tl, tr, bl, nullptr, tint);
                }
            } else if (auto* text = dynamic_cast<Text*>(graphic.get())) {
                // Text is laid out in the upright box around the corners, so a rotated node moves
                // and widens its text area without turning the glyphs.
                const float x0 = std::min({bl.x, tl.x, tr.x}), x1 = std::max({bl.x, tl.x, tr.x});
                const float y0 = std::min({bl.y, tl.y, tr.y}), y1 = std::max({bl.y, tl.y, tr.y});
                Clip box{std::max(ui.screen.x0, static_cast<int>(std::lround(x0))), std::max(ui.screen.y0, static_cast<int>(std::lround(y0))),
                         std::min(ui.screen.x1, static_cast<int>(std::lround(x1))), std::min(ui.screen.y1, static_cast<int>(std::lround(y1)))};
                if (box.x0 < box.x1 && box.y0 < box.y1) drawText(ui.target, *text, box, alpha);
            }
        }
    }
    // Children come after the node's own graphics and so cover them; later siblings cover earlier
    // ones.
    for (const auto& child : node->Children())
        if (child->ActiveSelf()) drawElements(ui, child.get(), false);
}

}  // namespace

void SoftwareRenderer::RenderCamera(const Camera& camera, RenderTexture& target) {
    const SceneNode* camNode = camera.Node();
    if (!camNode) return;
    const Rect pr = camera.PixelRect();
    const int H = target.Height();
    // PixelRect counts y from the bottom, the clip from the top. With H = 720, a camera with y = 0
    // and height 360 gets rows 360 to 719. Clamping keeps a rectangle that reaches past the target
    // from writing outside it.
    Clip clip{std::clamp(static_cast<int>(std::lround(pr.x)), 0, target.Width()),
              std::clamp(H - static_cast<int>(std::lround(pr.y + pr.height)), 0, H),
              std::clamp(static_cast<int>(std::lround(pr.x + pr.width)), 0, target.Width()),
              std::clamp(H - static_cast<int>(std::lround(pr.y)), 0, H)};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;

    // Background over the camera's part of the picture.
    const Color& bg = camera.BackgroundColor();
    // The background replaces the old pixels, alpha included; it is not blended.
    const std::uint8_t bgc[4] = {toByte(bg.r), toByte(bg.g), toByte(bg.b), toByte(bg.a)};
    std::uint8_t* pixels = target.Pixels().data();
    const std::size_t rowBytes = static_cast<std::size_t>(clip.x1 - clip.x0) * 4;
    std::uint8_t* first = pixels + (static_cast<std::size_t>(clip.y0) * static_cast<std::size_t>(target.Width()) + static_cast<std::size_t>(clip.x0)) * 4;
    // Only the first row is filled pixel by pixel; the others are copied from it.
    for (std::size_t i = 0; i < rowBytes; i += 4) std::memcpy(first + i, bgc, 4);
    for (int y = clip.y0 + 1; y < clip.y1; ++y)
        std::memcpy(pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(target.Width()) + static_cast<std::size_t>(clip.x0)) * 4,
                    first, rowBytes);

    // Raw pointers, so nodes and components must stay in place until the drawing below is done.
    std::vector<SpriteRenderer*> renderers;
    if (auto* app = Application::Current())
        for (Scene* scene : app->LoadedScenes())
            for (const auto& root : scene->RootNodes()) collectRenderers(root.get(), renderers);

    struct Item {
        SpriteRenderer* renderer;
        int layer, order;
        float distance;
        std::size_t index;
    };
    std::vector<Item> items;
    items.reserve(renderers.size());
    const Matrix4x4 view = camera.WorldToCameraMatrix();
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        SpriteRenderer* r = renderers[i];
        // The node's layer picks one bit of the mask: a node on layer 5 is drawn only if bit 5
        // (value 32) is set.
        if (!((camera.CullingMask() >> r->Node()->Layer()) & 1)) continue;
        // Tested here so that the drawing loop can use the sprite and its texture without further
        // checks.
        if (!usable(r->GetSprite())) continue;
        const float z = view.MultiplyPoint3x4(r->Node()->Position()).z;
        items.push_back({r, r->SortingLayerValue(), r->SortingOrder(), z, i});
    }
    // Layer decides first, then order, then view z. The index settles full ties, because std::sort
    // may otherwise swap equal items from frame to frame and make overlapping sprites flicker.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        if (a.distance != b.distance) return a.distance > b.distance;  // farther first
        return a.index < b.index;
    });

    for (const Item& item : items) {
        SpriteRenderer& r = *item.renderer;
        auto sprite = r.GetSprite();
        const Rect& rect = sprite->GetRect();
        const Vector2 pivot = sprite->NormalizedPivot();
        const float ppu = sprite->PixelsPerUnit();
        // Pixels become world units: a sprite 200 pixels wide at 100 pixels per unit is 2 units
        // wide.
        const float w = rect.width / ppu, h = rect.height / ppu;
        // The node sits at the pivot. With pivot.y = 0.25 and h = 2, top is 0.5 and bottom is
        // -1.5, so pivot.y counts downwards from the upper edge.
        const float left = -pivot.x * w, right = (1 - pivot.x) * w, top = pivot.y * h, bottom = -(1 - pivot.y) * h;
        const SceneNode& node = *r.Node();
        // Three corners are enough, as drawQuad derives the fourth. The drawn shape is therefore
        // always a parallelogram, without perspective inside it.
        const Vector3 corners[3] = {node.TransformPoint({left, top, 0}), node.TransformPoint({right, top, 0}),
                                    node.TransformPoint({left, bottom, 0})};
        Vec2 p[3];
        bool visible = true;
        for (int k = 0; k < 3; ++k) {
            const Vector3 s = camera.WorldToScreenPoint(corners[k]);
            // One of these corners outside the near and far planes drops the whole sprite; it is
            // not cut at the plane.
            if (s.z < camera.NearClipPlane() || s.z > camera.FarClipPlane()) visible = false;
            // Screen y points up while target rows count down, hence the flip.
            p[k] = {s.x, static_cast<float>(H) - s.y};
        }
        if (!visible) continue;
        // Flipping only changes which texels are read; the corners stay where they are.
        const Source src = spriteSource(*sprite, r.FlipX(), r.FlipY());
        drawQuad(target, clip, p[0], p[1], p[2], &src, r.GetColor());
    }
}

void SoftwareRenderer::RenderOverlays(RenderTexture& target) {
    struct Entry {
        Canvas* canvas;
        std::size_t index;
    };
    std::vector<Entry> canvases;
    const auto& all = Canvas::All();
    // Other canvases get no entry here; their graphics are reached while walking down from a
    // sorting canvas.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->IsActiveAndEnabled() && all[i]->IsSortingCanvas()) canvases.push_back({all[i], i});
    // Back to front: lower sorting orders first, the earlier of equals first.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Entry& a, const Entry& b) { return a.canvas->SortingOrder() < b.canvas->SortingOrder(); });
    const Vector2 screen = Canvas::ScreenSize();
    for (const Entry& e : canvases) {
        // Positions are measured from the root canvas, even when the canvas being drawn is nested
        // inside it.
        Canvas* root = e.canvas->RootCanvas();
        if (!root || !root->Node()) continue;
        // Called before drawElements reads any corners or converts them through the root's
        // transform.
        root->drive();
        UIDraw ui{target, root->Node(), {screen.x / 2, screen.y / 2}, {0, 0, target.Width(), target.Height()}};
        // Starts at the sorting canvas's own node, so only its subtree is drawn.
        drawElements(ui, e.canvas->Node(), true);
    }
}

std::shared_ptr<RenderTexture> SoftwareRenderer::RenderScreen() {
    // Holding the pointer keeps the whole frame in one buffer.
    auto screen = ScreenBuffer::Get();
    const auto cameras = Camera::AllCameras();
    // Black first, unless a camera clears the whole screen anyway.
    const bool covered = std::any_of(cameras.begin(), cameras.end(), [](const auto& cam) {
        const Rect& r = cam->ViewportRect();
        // The viewport is in fractions of the screen, so 0..1 on both axes covers it all. Cameras
        // with their own target do not count, as they leave the screen untouched.
        return !cam->TargetTexture() && r.x <= 0 && r.y <= 0 && r.xMax() >= 1 && r.yMax() >= 1;
    });
    if (!covered) screen->Clear({0, 0, 0, 255});
    for (const auto& cam : cameras)
        if (!cam->TargetTexture()) RenderCamera(*cam, *screen);
    // Comes after the cameras so that the interface covers the scene.
    RenderOverlays(*screen);
    return screen;
}

void Camera::Render() {
    // A camera with its own target renders there. Neither way draws overlays or clears to black
    // first; RenderScreen does both.
    if (target_) {
        SoftwareRenderer::RenderCamera(*this, *target_);
        return;
    }
    SoftwareRenderer::RenderCamera(*this, *ScreenBuffer::Get());
}

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
    // Draws a fresh frame instead of reading back the last one.
    auto screen = SoftwareRenderer::RenderScreen();
    auto tex = Texture2D::Create(screen->Width(), screen->Height(), TextureFormat::RGBA32, false, "Screenshot");
    // Copied because later frames draw into the same screen buffer; the texture must keep this
    // picture.
    std::copy(screen->Pixels().begin(), screen->Pixels().end(), tex->RawTextureData().begin());
    tex->Apply();
    return tex;
}

bool ScreenCapture::CaptureScreenshot(const std::string& path, std::string* error) {
    auto screen = SoftwareRenderer::RenderScreen();
    // Encodes straight from the target, without the texture copy the other capture makes.
    const auto png = ImageConversion::EncodeToPNG(*screen);
    // An empty result must stop here, or an empty file would be written to the path.
    if (png.empty()) {
        if (error) *error = "PNG encoding failed";
        return false;
    }
    return ImageConversion::WritePNG(path, png, error);
}

}  // namespace Tech::Velmo::Host

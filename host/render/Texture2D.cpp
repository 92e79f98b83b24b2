/*
 * Keeps a texture's pixels in one tightly packed byte vector in main memory and compiles stb_image
 * privately into this translation unit to fill it from PNG or JPEG data. Decoding reads the
 * header, checks the claimed size, decodes, copies the bytes into a new texture and calls Apply.
 * Block access validates the whole rectangle once and then goes through GetPixel and SetPixel,
 * where the channel order of each format is handled. Destroying a texture empties the vector but
 * leaves width and height as they were, so the pixel accessors test for an empty vector as well as
 * for the range.
 */
#include "host/render/Texture2D.h"

#include <bit>
#include <stdexcept>

// Only the two formats bundles carry; a smaller decoder is a smaller target.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// Same value as Texture2D::MaxSize, so stb_image itself refuses a longer side; change the two
// together.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace Tech::Velmo::Host {

std::string_view ToString(TextureFormat format) {
    switch (format) {
        case TextureFormat::RGBA32: return "RGBA32";
        case TextureFormat::BGRA32: return "BGRA32";
        case TextureFormat::RGB24: return "RGB24";
    }
    return "?";
}

// Everything but RGB24 counts as four bytes, so a format of another width needs a change here as
// well as in both pixel switches.
std::size_t BytesPerPixel(TextureFormat format) { return format == TextureFormat::RGB24 ? 3 : 4; }

namespace {
void checkSize(int width, int height, int maxSide) {
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        throw std::invalid_argument("Texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " is outside 1.." + std::to_string(maxSide) + " per side");
}
}  // namespace

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain, std::string name)
    : Asset(std::move(name), std::string(AssetClassName), {}), width_(width), height_(height), format_(format), mipChain_(mipChain) {
    // Must run before the allocation below: a negative side cast to size_t would become an
    // enormous count.
    checkSize(width, height, MaxSize);
    // A 3x2 RGB24 texture takes 3 * 2 * 3 = 18 bytes. The zero fill reads back as transparent
    // black in the 32-bit formats, but as opaque black in RGB24, where GetPixel supplies alpha
    // 255.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * BytesPerPixel(format), 0);
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::string name, std::span<const std::uint8_t> encoded, int maxSide) {
    if (encoded.empty()) throw std::runtime_error("empty image data");
    // stb_image takes the length as an int, so a longer input would not survive the cast below.
    if (encoded.size() > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("image data too large");
    const int len = static_cast<int>(encoded.size());
    int w = 0, h = 0, channels = 0;
    // Reads only the header, so a small file that claims a huge picture is turned away before its
    // pixels are decoded.
    if (!stbi_info_from_memory(encoded.data(), len, &w, &h, &channels))
        throw std::runtime_error(std::string("not a PNG or JPEG image: ") + stbi_failure_reason());
    if (maxSide > MaxSize) maxSide = MaxSize;
    checkSize(w, h, maxSide);
    // Two channels are grey with alpha and four are RGBA; one (grey) and three (RGB) are opaque
    // and are decoded to three bytes per pixel.
    const bool alpha = channels == 2 || channels == 4;
    const int want = alpha ? 4 : 3;
    int dw = 0, dh = 0, dc = 0;
    stbi_uc* data = stbi_load_from_memory(encoded.data(), len, &dw, &dh, &dc, want);
    if (!data) throw std::runtime_error(std::string("cannot decode image: ") + stbi_failure_reason());
    std::shared_ptr<Texture2D> tex;
    try {
        // The texture is sized from the header and the buffer from the decoder, so the copy below
        // is in bounds only when both agree. Throwing inside the try lets the handler free the
        // buffer.
        if (dw != w || dh != h) throw std::runtime_error("image size changed while decoding");
        tex = std::make_shared<Texture2D>(w, h, alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24, false, std::move(name));
        std::copy(data, data + tex->pixels_.size(), tex->pixels_.begin());
    } catch (...) {
        stbi_image_free(data);
        throw;
    }
    stbi_image_free(data);
    // A decoded texture therefore starts with an ApplyCount of 1, a created one with 0.
    tex->Apply();
    return tex;
}

int Texture2D::MipmapCount() const {
    if (!mipChain_) return 1;
    unsigned side = static_cast<unsigned>(std::max(width_, height_));
    // One level per halving of the longer side down to 1: 256x64 gives bit_width(256) = 9, and so
    // does 300x64.
    return static_cast<int>(std::bit_width(side));
}

std::size_t Texture2D::offset(int x, int y) const {
    // In a 4-pixel-wide RGB24 texture, pixel (2, 1) starts at byte (1 * 4 + 2) * 3 = 18. Callers
    // check the range first.
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * BytesPerPixel(format_);
}

Color32 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return {};
    const std::uint8_t* p = pixels_.data() + offset(x, y);
    switch (format_) {
        case TextureFormat::RGBA32: return {p[0], p[1], p[2], p[3]};
        case TextureFormat::BGRA32: return {p[2], p[1], p[0], p[3]};
        case TextureFormat::RGB24: return {p[0], p[1], p[2], 255};
    }
    return {};
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return;
    std::uint8_t* p = pixels_.data() + offset(x, y);
    switch (format_) {
        case TextureFormat::RGBA32: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
        case TextureFormat::BGRA32: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
        case TextureFormat::RGB24: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
    }
}

namespace {
void checkBlock(int x, int y, int w, int h, int width, int height) {
    // Subtracting from the texture size avoids the overflow that x + w could run into. With width
    // 10 and w 4, x may be at most 6; an empty block may even start at x = 10.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x > width - w || y > height - h)
        throw std::out_of_range("pixel block (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                                std::to_string(h) + ") leaves the " + std::to_string(width) + "x" + std::to_string(height) +
                                " texture");
}
}  // namespace

std::vector<Color32> Texture2D::GetPixels32(int x, int y, int blockWidth, int blockHeight) const {
    checkBlock(x, y, blockWidth, blockHeight, width_, height_);
    std::vector<Color32> out;
    out.reserve(static_cast<std::size_t>(blockWidth) * static_cast<std::size_t>(blockHeight));
    for (int row = 0; row < blockHeight; ++row)
        for (int col = 0; col < blockWidth; ++col) out.push_back(GetPixel(x + col, y + row));
    return out;
}

void Texture2D::SetPixels32(int x, int y, int blockWidth, int blockHeight, std::span<const Color32> colors) {
    checkBlock(x, y, blockWidth, blockHeight, width_, height_);
    // Checked before the first write, so a wrong count leaves the texture untouched.
    if (colors.size() != static_cast<std::size_t>(blockWidth) * static_cast<std::size_t>(blockHeight))
        throw std::out_of_range("SetPixels32 needs " + std::to_string(blockWidth * blockHeight) + " colours, got " +
                                std::to_string(colors.size()));
    std::size_t i = 0;
    for (int row = 0; row < blockHeight; ++row)
        for (int col = 0; col < blockWidth; ++col) SetPixel(x + col, y + row, colors[i++]);
}

// Swapping with an empty temporary releases the capacity, which clear() would keep.
void Texture2D::OnDestroy() {
    // A destroyed texture gives its memory back at once.
    std::vector<std::uint8_t>().swap(pixels_);
}

}  // namespace Tech::Velmo::Host

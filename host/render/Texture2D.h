#pragma once
// A 2-D texture: a plain pixel buffer in a stated format, decoded from PNG or
// JPEG (stb_image) or created empty. Rows are stored top row first; pixel
// (x, y) has y = 0 at the top, and sprite rectangles use the same origin.
// Main thread only, like every engine object.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/Asset.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

enum class TextureFormat { RGBA32, BGRA32, RGB24 };
VELMO_HOST_API std::string_view ToString(TextureFormat format);
VELMO_HOST_API std::size_t BytesPerPixel(TextureFormat format);

class VELMO_HOST_API Texture2D : public Asset {
public:
    static constexpr std::string_view AssetClassName = "Texture2D";
    // Largest width or height a texture may have.
    static constexpr int MaxSize = 16384;

    // An empty (transparent black) texture. Throws std::invalid_argument for
    // a side below 1 or above MaxSize.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = false,
              std::string name = {});
    static std::shared_ptr<Texture2D> Create(int width, int height, TextureFormat format = TextureFormat::RGBA32,
                                             bool mipChain = false, std::string name = {}) {
        return std::make_shared<Texture2D>(width, height, format, mipChain, std::move(name));
    }

    // Decodes a PNG or JPEG: RGB24 when the image has no alpha, else RGBA32.
    // The claimed size is checked against `maxSide` (at most MaxSize) before
    // any pixel is allocated. Throws std::runtime_error with the reason.
    static std::shared_ptr<Texture2D> Decode(std::string name, std::span<const std::uint8_t> encoded, int maxSide = MaxSize);

    int Width() const { return width_; }
    int Height() const { return height_; }
    TextureFormat Format() const { return format_; }
    bool MipChain() const { return mipChain_; }
    // Levels a full chain would have (1 without one).
    int MipmapCount() const;

    // The pixels in the texture's format, rows top first, no padding. Empty
    // once the texture is destroyed.
    std::span<const std::uint8_t> RawTextureData() const { return pixels_; }
    std::span<std::uint8_t> RawTextureData() { return pixels_; }

    // Out-of-range coordinates read transparent black and write nothing.
    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 c);
    // A block, row by row from (x, y); throws std::out_of_range when it leaves the texture.
    std::vector<Color32> GetPixels32(int x, int y, int blockWidth, int blockHeight) const;
    std::vector<Color32> GetPixels32() const { return GetPixels32(0, 0, width_, height_); }
    // Throws std::out_of_range for a block outside or a wrong pixel count.
    void SetPixels32(int x, int y, int blockWidth, int blockHeight, std::span<const Color32> colors);

    // Gives the texture a new size and format, transparent black; the same
    // limits and errors as the constructor. False when destroyed.
    bool Reinitialize(int width, int height, TextureFormat format, bool mipChain);

    // Marks the edited pixels as final (what a renderer reads); counts calls.
    void Apply() { ++applied_; }
    std::uint64_t ApplyCount() const { return applied_; }

protected:
    void OnDestroy() override;

private:
    std::size_t offset(int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::RGBA32;
    bool mipChain_ = false;
    std::uint64_t applied_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace Tech::Velmo::Host

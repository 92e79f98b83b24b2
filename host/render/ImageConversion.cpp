#include "host/render/ImageConversion.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/DurableFile.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace Tech::Velmo::Host {

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
    if (IsDestroyed()) return false;
    Texture2D probe(width, height, format, mipChain);  // the constructor's checks and zeroed pixels
    width_ = width;
    height_ = height;
    format_ = format;
    mipChain_ = mipChain;
    pixels_ = std::move(probe.pixels_);
    return true;
}

namespace {

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, int width, int height, int channels) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (!stbi_write_png_to_func(append, &out, width, height, channels, pixels, width * channels)) out.clear();
    return out;
}

}  // namespace

std::vector<std::uint8_t> ImageConversion::EncodeToPNG(const Texture2D& texture) {
    if (texture.IsDestroyed() || texture.RawTextureData().empty()) return {};
    const auto raw = texture.RawTextureData();
    switch (texture.Format()) {
        case TextureFormat::RGBA32: return encode(raw.data(), texture.Width(), texture.Height(), 4);
        case TextureFormat::RGB24: return encode(raw.data(), texture.Width(), texture.Height(), 3);
        case TextureFormat::BGRA32: {
            std::vector<std::uint8_t> rgba(raw.begin(), raw.end());
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
            return encode(rgba.data(), texture.Width(), texture.Height(), 4);
        }
    }
    return {};
}

std::vector<std::uint8_t> ImageConversion::EncodeToPNG(const RenderTexture& target) {
    return encode(target.Pixels().data(), target.Width(), target.Height(), 4);
}

bool ImageConversion::LoadImage(Texture2D& texture, std::span<const std::uint8_t> encoded, std::string* error) {
    try {
        if (texture.IsDestroyed()) throw std::runtime_error("the texture is destroyed");
        auto decoded = Texture2D::Decode(texture.Name(), encoded);
        texture.Reinitialize(decoded->Width(), decoded->Height(), decoded->Format(), texture.MipChain());
        auto src = decoded->RawTextureData();
        auto dst = texture.RawTextureData();
        std::copy(src.begin(), src.end(), dst.begin());
        texture.Apply();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool ImageConversion::WritePNG(const std::string& path, const std::vector<std::uint8_t>& png, std::string* error) {
    const auto failure = Support::WriteFileDurably(path, {png});
    if (!failure) return true;
    if (error) {
        switch (failure->Step) {
            case Support::DurableStep::Create: *error = "cannot open " + failure->TempFile + " for writing: " + std::strerror(failure->Errno); break;
            case Support::DurableStep::Replace: *error = "cannot rename to " + path + ": " + std::strerror(failure->Errno); break;
            default: *error = failure->Describe(); break;
        }
    }
    return false;
}

}  // namespace Tech::Velmo::Host

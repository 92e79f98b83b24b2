/*
 * Encodes textures and render targets as PNG, decodes images into existing textures and writes the
 * bytes to disk; Texture2D::Reinitialize sits here because loading relies on it. Encoding runs the
 * pixels through filterUp, then zlib compression, then chunk, which frames each part with its
 * length and CRC. The compressor and its scratch buffers are kept per thread, so threads do not
 * share them. Encoding that yields nothing returns an empty vector, while loading and writing
 * return false with an optional message.
 */
#include "host/render/ImageConversion.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <libdeflate.h>

#include <memory>

#include "support/DurableFile.h"
#include "support/LazyLibrary.h"

namespace Tech::Velmo::Host {

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
    if (IsDestroyed()) return false;
    // If this throws, none of the fields below has changed yet, so the texture keeps its size and
    // pixels.
    Texture2D probe(width, height, format, mipChain);  // the constructor's checks and zeroed pixels
    width_ = width;
    height_ = height;
    format_ = format;
    mipChain_ = mipChain;
    pixels_ = std::move(probe.pixels_);
    return true;
}

namespace {

// libdeflate loads on the first image encoded.
struct Deflate {
    Support::LazyLibrary library{VELMO_LIBDEFLATE_SONAME};
    VELMO_LAZY_FUNCTION(libdeflate_alloc_compressor);
    VELMO_LAZY_FUNCTION(libdeflate_free_compressor);
    VELMO_LAZY_FUNCTION(libdeflate_zlib_compress);
    VELMO_LAZY_FUNCTION(libdeflate_zlib_compress_bound);
    VELMO_LAZY_FUNCTION(libdeflate_crc32);
};

// Level 1: a screenshot is written once and rarely read, so speed matters
// far more than the last tenth of size.
constexpr int kLevel = 1;

// One compressor and one scratch area per thread, kept between images, so a
// run that captures every frame allocates nothing per frame but the result.
struct Encoder {
    // Must stay declared before `compressor`: members initialise in declaration order, and the
    // compressor is allocated through this reference.
    const Deflate& deflate = Support::LoadOnce<Deflate>();
    libdeflate_compressor* compressor = nullptr;
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> packed;
    Encoder() : compressor(deflate.libdeflate_alloc_compressor(kLevel)) {
        if (!compressor) throw std::bad_alloc();
    }
    ~Encoder() { deflate.libdeflate_free_compressor(compressor); }
    // A copy would free the same compressor twice.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

void put32(std::uint8_t* p, std::uint32_t v) {
    // Big-endian, as PNG requires: 1280 (0x500) is stored as 00 00 05 00.
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk: length, type, data, CRC of type and data.
void chunk(const Deflate& d, std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
           std::size_t size) {
    // Kept as an offset because the resize may move the buffer; `p` is taken only afterwards. The
    // extra 12 bytes are length, type and CRC at 4 bytes each, so an empty chunk is 12 bytes long.
    const std::size_t at = out.size();
    out.resize(at + 12 + size);
    std::uint8_t* p = out.data() + at;
    put32(p, static_cast<std::uint32_t>(size));
    std::memcpy(p + 4, type, 4);
    // IEND passes a null pointer, which memcpy must not be given even for zero bytes.
    if (size > 0) std::memcpy(p + 8, data, size);
    put32(p + 8 + size, d.libdeflate_crc32(0, p + 4, size + 4));
}

// Every row with the "up" filter (type 2: each byte minus the byte above it;
// the first row's "above" is zero). It is one subtraction per byte that the
// compiler vectorises, and it turns the flat areas and vertical runs of a
// rendered frame into zeros.
void filterUp(const std::uint8_t* pixels, std::size_t rowBytes, std::size_t height, std::uint8_t* out) {
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * rowBytes;
        // Output rows are one byte longer than input rows, for the filter type. With 3 RGBA pixels
        // rowBytes is 12, so row 2 starts at byte 26.
        std::uint8_t* dst = out + y * (rowBytes + 1);
        dst[0] = 2;
        ++dst;
        if (y == 0) {
            std::memcpy(dst, row, rowBytes);
            continue;
        }
        const std::uint8_t* above = row - rowBytes;
        // The difference wraps modulo 256 and the decoder's addition undoes it: 5 below 250 is
        // stored as 11, and 250 + 11 wraps back to 5.
        for (std::size_t x = 0; x < rowBytes; ++x) dst[x] = static_cast<std::uint8_t>(row[x] - above[x]);
    }
}

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, int width, int height, int channels) {
    if (width <= 0 || height <= 0 || !pixels) return {};
    thread_local std::unique_ptr<Encoder> encoder;
    try {
        // When construction throws, the pointer stays null, so the thread's next image tries
        // again.
        if (!encoder) encoder = std::make_unique<Encoder>();
    } catch (const std::exception&) {
        return {};
    }
    Encoder& e = *encoder;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t filteredSize = (rowBytes + 1) * h;
    // The scratch buffers only grow. After a larger image they end in stale bytes, so the calls
    // below must be given filteredSize and not the vector's size.
    if (e.filtered.size() < filteredSize) e.filtered.resize(filteredSize);
    filterUp(pixels, rowBytes, h, e.filtered.data());
    const std::size_t bound = e.deflate.libdeflate_zlib_compress_bound(e.compressor, filteredSize);
    if (e.packed.size() < bound) e.packed.resize(bound);
    const std::size_t packed =
        e.deflate.libdeflate_zlib_compress(e.compressor, e.filtered.data(), filteredSize, e.packed.data(), bound);
    // libdeflate returns 0 when the result does not fit the space it was given.
    if (packed == 0) return {};

    std::vector<std::uint8_t> out;
    // Signature 8, IHDR 13 + 12 = 25, IDAT 12 plus its data, IEND 12: the whole file fits in one
    // allocation.
    out.reserve(8 + 25 + 12 + packed + 12);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::uint8_t ihdr[13];
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;                          // bits per channel
    ihdr[9] = channels == 4 ? 6 : 2;      // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;   // deflate, adaptive filters, no interlace
    chunk(e.deflate, out, "IHDR", ihdr, sizeof ihdr);
    chunk(e.deflate, out, "IDAT", e.packed.data(), packed);
    chunk(e.deflate, out, "IEND", nullptr, 0);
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
            // PNG has no BGRA layout, so red and blue trade places in a copy and the texture
            // itself stays unchanged.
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
        // Decoding fills a separate texture, so an exception here leaves the caller's one
        // untouched.
        auto decoded = Texture2D::Decode(texture.Name(), encoded);
        texture.Reinitialize(decoded->Width(), decoded->Height(), decoded->Format(), texture.MipChain());
        auto src = decoded->RawTextureData();
        // Taken only after Reinitialize, which replaces the pixel buffer; an earlier span would
        // point at freed memory.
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
    // No failure value means success. The two steps worded below name the file concerned: the
    // temporary one when it cannot be created, the final path when the rename fails.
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

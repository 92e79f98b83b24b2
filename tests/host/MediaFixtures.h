/*
 * Builds small PNG, WAV and text files as byte vectors, so tests can load assets without files on
 * disk. Png asks a callback for each pixel and lets stb_image_write encode the result, while Wav
 * writes its header field by field through PutLE. The stb implementation is compiled in as static,
 * so several test sources can include the header without clashing symbols.
 */
#pragma once
// Real PNG and WAV bytes for asset tests, made in memory.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "host/render/Texture2D.h"

namespace velmo::test {

using Bytes = std::vector<std::uint8_t>;

// A PNG of `channels` (3 or 4) whose pixel (x, y) is `color(x, y)`.
inline Bytes Png(int w, int h, const std::function<Tech::Velmo::Host::Color32(int, int)>& color, int channels = 4) {
    // Rows are packed top first with no padding, which is why the stride passed to the encoder is
    // just w * channels.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto c = color(x, y);
            px.push_back(c.r), px.push_back(c.g), px.push_back(c.b);
            if (channels == 4) px.push_back(c.a);
        }
    // The encoder's callback receives this vector as its context and appends to it, so output in
    // several pieces would also join up correctly.
    Bytes out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Bytes*>(ctx);
            auto* p = static_cast<std::uint8_t*>(data);
            o->insert(o->end(), p, p + size);
        },
        &out, w, h, channels, px.data(), w * channels);
    return out;
}

// Pixel (x, y) = (x, y, x + y, 255): every pixel tells where it came from.
inline Tech::Velmo::Host::Color32 Coord(int x, int y) {
    // Each value is cut to 8 bits, so coordinates are unique only below 256, and the sum wraps: x
    // = 200, y = 100 gives 300 - 256 = 44.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 255};
}

// Appends the n lowest bytes of v, lowest first: PutLE(b, 0x1234, 2) adds 34 12. n must be at most
// 4, since shifting a 32-bit value further is undefined.
inline void PutLE(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PCM WAV of silence: `frames` sample frames.
inline Bytes Wav(int channels, int rate, int bits, std::uint32_t frames) {
    // Bytes per sample frame over all channels: 2 channels of 16 bits make 4.
    const std::uint32_t block = static_cast<std::uint32_t>(channels * bits / 8);
    const std::uint32_t dataSize = frames * block;
    Bytes b;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    PutLE(b, 36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    PutLE(b, 16, 4);
    PutLE(b, 1, 2);
    PutLE(b, static_cast<std::uint32_t>(channels), 2);
    PutLE(b, static_cast<std::uint32_t>(rate), 4);
    PutLE(b, static_cast<std::uint32_t>(rate) * block, 4);
    PutLE(b, block, 2);
    PutLE(b, static_cast<std::uint32_t>(bits), 2);
    tag("data");
    PutLE(b, dataSize, 4);
    b.resize(b.size() + dataSize, 0);
    return b;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace velmo::test

// Writes the demo's picture and sound, so the repository holds no binary files:
//   demo_make_media OUT_DIR   ->   OUT_DIR/coin.png (32x32), OUT_DIR/beep.wav (0.2 s, 440 Hz)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "support/DurableFile.h"

namespace {

// Appends the low n bytes of v, lowest first, as WAV needs on any host: 22050 (0x5622) in 4 bytes
// becomes 22 56 00 00.
void put(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads exactly four characters, hence the space in "fmt ".
void tag(std::vector<std::uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_make_media OUT_DIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    // A gold coin with a darker rim on a transparent background.
    constexpr int size = 32;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // 15.5 is the middle of pixels 0 to 31, which keeps the coin symmetric. Pixel (15, 15)
            // is 0.7 away and gold, (2, 15) is 13.5 away and rim, (0, 0) is 21.9 away and
            // transparent.
            double d = std::hypot(x - 15.5, y - 15.5);
            bool inside = d < 15;
            bool rim = d >= 12;
            px.push_back(inside ? (rim ? 200 : 250) : 0);
            px.push_back(inside ? (rim ? 150 : 210) : 0);
            px.push_back(inside ? 40 : 0);
            px.push_back(inside ? 255 : 0);
        }
    std::vector<std::uint8_t> png;
    // Captures nothing, so it converts to the C callback stb expects; the target vector arrives
    // through context.
    const auto append = [](void* context, void* data, int n) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(static_cast<std::vector<std::uint8_t>*>(context)->end(),
                                                                bytes, bytes + n);
    };
    // The two results read in opposite ways: stb returns 0 on failure, while a true value from
    // WriteFileDurably means an error.
    if (!stbi_write_png_to_func(append, &png, size, size, 4, px.data(), size * 4) ||
        Tech::Velmo::Support::WriteFileDurably(out / "coin.png", {png})) {
        std::fprintf(stderr, "demo_make_media: cannot write coin.png\n");
        return 1;
    }

    // 22050 / 5 = 4410 samples, which is 0.2 s and 8820 bytes at 2 bytes each.
    constexpr std::uint32_t rate = 22050, frames = rate / 5;
    std::vector<std::uint8_t> wav;
    tag(wav, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 of remaining header plus 8820 of samples
    // is 8856.
    put(wav, 36 + frames * 2, 4);
    tag(wav, "WAVE");
    tag(wav, "fmt ");
    put(wav, 16, 4);
    put(wav, 1, 2);  // PCM
    put(wav, 1, 2);  // mono
    put(wav, rate, 4);
    // Bytes per second, 44100; the next two fields are bytes per sample frame and bits per sample.
    // All three must agree with the 16-bit mono samples below.
    put(wav, rate * 2, 4);
    put(wav, 2, 2);
    put(wav, 16, 2);
    tag(wav, "data");
    put(wav, frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Falls from 1 to almost 0, so the tone doesn't end with a click.
        double fade = 1.0 - static_cast<double>(i) / frames;
        // The peak of 12000 stays within the 16-bit range.
        auto s = static_cast<std::int16_t>(std::sin(2 * M_PI * 440 * i / rate) * 12000 * fade);
        // Going through uint16_t keeps the two's complement bits of a negative sample: -1 is
        // written as FF FF.
        put(wav, static_cast<std::uint16_t>(s), 2);
    }
    if (Tech::Velmo::Support::WriteFileDurably(out / "beep.wav", {wav})) {
        std::fprintf(stderr, "demo_make_media: cannot write beep.wav\n");
        return 1;
    }
    return 0;
}

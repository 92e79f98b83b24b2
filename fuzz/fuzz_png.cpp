// Images from outside: the raw input, and the input laid over a valid PNG so
// that mutations reach past the signature and the header checks.
#include <cstddef>
#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "host/render/Texture2D.h"

namespace {

std::vector<std::uint8_t> validPng() {
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* d, int n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
        },
        &out, 8, 8, 4, px.data(), 32);
    return out;
}

void decode(const std::vector<std::uint8_t>& bytes) {
    try {
        // A small side cap keeps claimed sizes cheap under the fuzzer.
        auto t = Tech::Velmo::Host::Texture2D::Decode("fuzz", bytes, 1024);
        (void)t->GetPixel(t->Width() - 1, t->Height() - 1);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = validPng();
    decode(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::uint8_t> over = base;
    // Bytes after the 8-byte signature are replaced by the input, then the length follows it.
    for (std::size_t i = 0; i < size && 8 + i < over.size(); ++i) over[8 + i] ^= data[i];
    if (size > 0) over.resize(std::min(over.size(), 8 + static_cast<std::size_t>(data[0]) * 4));
    decode(over);
    return 0;
}

// The software renderer and PNG encoding against their floors:
//   one 1280x720 frame of 1,000 sprites of 64x64   vs memcpy of the same rows of pixels
//   PNG encoding of a 1280x720 frame               vs stb_image_write called directly,
//                                                  and libspng at its fastest settings

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/core/Application.h"
#include "host/render/Camera.h"
#include "host/render/ImageConversion.h"
#include "host/scene/SceneNode.h"
#include "host/render/SoftwareRenderer.h"
#include "host/render/SpriteRenderer.h"
#include "bench/SpriteScene.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#include <spng.h>

#include <cstdlib>

using namespace Tech::Velmo::Host;

namespace {

using Bench::W;
using Bench::H;
using Bench::Sprites;
using Bench::Side;
using Bench::Scene1000;

// The argument goes to the scene as one byte, 255 or 128. The scene is built before the loop, so
// the timing covers rendering alone.
void BM_RenderFrame1000Sprites(benchmark::State& state) {
    Scene1000 scene(static_cast<std::uint8_t>(state.range(0)));
    // Handing the pixel pointer to DoNotOptimize keeps the result in use, so the compiler can't
    // drop the render.
    for (auto _ : state) benchmark::DoNotOptimize(SoftwareRenderer::RenderScreen()->Pixels().data());
    // Items are sprite pixels, counted even where sprites overlap: 1,000 * 64 * 64 = 4,096,000 per
    // frame. The memcpy floor counts the same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * Sprites * Side * Side);
}
BENCHMARK(BM_RenderFrame1000Sprites)->Arg(255)->Arg(128)->ArgName("alpha")->Unit(benchmark::kMillisecond);

// The floor: the same 64-pixel rows copied into a frame at the same places.
void BM_MemcpySameRows(benchmark::State& state) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(W) * H * 4), tex(Side * Side * 4, 7);
    // A fixed seed gives the same positions on every run, so results can be compared between runs.
    std::mt19937 rng(7);
    // Both bounds are inclusive: x runs from 0 to 1216 and y from 0 to 656, so a whole 64x64
    // square fits in the frame. The memcpy below checks no bounds and relies on this.
    std::uniform_int_distribution<int> px(0, W - Side), py(0, H - Side);
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < Sprites; ++i) at.emplace_back(px(rng), py(rng));
    for (auto _ : state) {
        // Offsets are in bytes, four per pixel. For x = 10, y = 2 and r = 1 the row lands at (3 *
        // 1280 + 10) * 4 = 15,400.
        for (auto [x, y] : at)
            for (int r = 0; r < Side; ++r)
                std::memcpy(frame.data() + (static_cast<std::size_t>(y + r) * W + x) * 4, tex.data() + r * Side * 4, Side * 4);
        // The pointer escapes here and ClobberMemory then makes the written bytes count as
        // observed; without the pair the copies could be removed as dead stores.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Sprites * Side * Side);
}
BENCHMARK(BM_MemcpySameRows)->Unit(benchmark::kMillisecond);

// Built on the first call and then shared by the three PNG benchmarks, so they all encode
// identical pixels. They get a reference and must leave the frame unchanged, or their sizes and
// times stop being comparable.
RenderTexture& testFrame() {
    static RenderTexture frame = [] {
        RenderTexture f(W, H);
        auto px = f.Pixels();
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const std::size_t p = i / 4, x = p % W, y = p / W;
            // Smooth gradients in red and green with a 64-pixel checkerboard in blue. Pixel (70,
            // 10) gets red 14, green 3 and blue 200. The largest values, 1279 / 5 = 255 and 719 /
            // 3 = 239, still fit a byte.
            px[i] = static_cast<std::uint8_t>(x / 5);
            px[i + 1] = static_cast<std::uint8_t>(y / 3);
            px[i + 2] = static_cast<std::uint8_t>((x / 64 + y / 64) % 2 ? 200 : 40);
            px[i + 3] = 255;
        }
        return f;
    }();
    return frame;
}

void BM_EncodePNG(benchmark::State& state) {
    auto& frame = testFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = ImageConversion::EncodeToPNG(frame);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePNG)->Unit(benchmark::kMillisecond);

void BM_StbWritePngDirect(benchmark::State& state) {
    auto& frame = testFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new vector each time, so growing the output buffer is part of the measured cost.
        std::vector<std::uint8_t> out;
        // The callback must be a plain function pointer, so the lambda captures nothing and
        // reaches the vector through ctx. The encoder may call it with several chunks, which are
        // appended in order. The last argument is the row stride, 5,120 bytes.
        stbi_write_png_to_func(
            [](void* ctx, void* data, int size) {
                auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
                v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
            },
            &out, W, H, 4, frame.Pixels().data(), W * 4);
        benchmark::DoNotOptimize(out.data());
        bytes = out.size();
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StbWritePngDirect)->Unit(benchmark::kMillisecond);

// libspng (zlib underneath) at compression level 1 with the "up" filter on
// every row, the settings closest to ours.
void BM_SpngEncode(benchmark::State& state) {
    auto& frame = testFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // An encoder context serves one image, so creating and freeing it belongs to each
        // iteration.
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, static_cast<int>(state.range(0)));
        spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
        spng_ihdr ihdr{};
        ihdr.width = W;
        ihdr.height = H;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG says the pixels already have the layout given in the header, so the length
        // must be 1280 * 720 * 4 bytes. The finalize flag also writes the closing chunk.
        int rc = spng_encode_image(ctx, frame.Pixels().data(), frame.Pixels().size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
        std::size_t size = 0;
        // The caller owns the returned buffer: it outlives the context freed next and is released
        // with std::free. A failure here also lands in rc, so the error text below fits either
        // call.
        void* png = rc == 0 ? spng_get_png_buffer(ctx, &size, &rc) : nullptr;
        spng_ctx_free(ctx);
        if (!png) {
            state.SkipWithError(spng_strerror(rc));
            return;
        }
        bytes = size;
        benchmark::DoNotOptimize(png);
        std::free(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpngEncode)->Arg(1)->ArgName("level")->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();

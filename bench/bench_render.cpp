// The software renderer and PNG encoding against their floors:
//   one 1280x720 frame of 1,000 sprites of 64x64   vs memcpy of the same rows of pixels
//   PNG encoding of a 1280x720 frame               vs stb_image_write called directly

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

using namespace Tech::Velmo::Host;

namespace {

using Bench::W;
using Bench::H;
using Bench::Sprites;
using Bench::Side;
using Bench::Scene1000;

void BM_RenderFrame1000Sprites(benchmark::State& state) {
    Scene1000 scene(static_cast<std::uint8_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SoftwareRenderer::RenderScreen()->Pixels().data());
    state.SetItemsProcessed(state.iterations() * Sprites * Side * Side);
}
BENCHMARK(BM_RenderFrame1000Sprites)->Arg(255)->Arg(128)->ArgName("alpha")->Unit(benchmark::kMillisecond);

// The floor: the same 64-pixel rows copied into a frame at the same places.
void BM_MemcpySameRows(benchmark::State& state) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(W) * H * 4), tex(Side * Side * 4, 7);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, W - Side), py(0, H - Side);
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < Sprites; ++i) at.emplace_back(px(rng), py(rng));
    for (auto _ : state) {
        for (auto [x, y] : at)
            for (int r = 0; r < Side; ++r)
                std::memcpy(frame.data() + (static_cast<std::size_t>(y + r) * W + x) * 4, tex.data() + r * Side * 4, Side * 4);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Sprites * Side * Side);
}
BENCHMARK(BM_MemcpySameRows)->Unit(benchmark::kMillisecond);

RenderTexture& testFrame() {
    static RenderTexture frame = [] {
        RenderTexture f(W, H);
        auto px = f.Pixels();
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const std::size_t p = i / 4, x = p % W, y = p / W;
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
    for (auto _ : state) benchmark::DoNotOptimize(ImageConversion::EncodeToPNG(frame));
}
BENCHMARK(BM_EncodePNG)->Unit(benchmark::kMillisecond);

void BM_StbWritePngDirect(benchmark::State& state) {
    auto& frame = testFrame();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        stbi_write_png_to_func(
            [](void* ctx, void* data, int size) {
                auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
                v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
            },
            &out, W, H, 4, frame.Pixels().data(), W * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StbWritePngDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

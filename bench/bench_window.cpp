// A frame in the desktop window against the same frame headless:
//   1,000 sprites at 1280x720 rendered, then shown in the window (texture
//   upload and present, with the window's events)   vs rendered only
// The window runs on an X server of the benchmark's own (Xvfb, started and
// stopped here); without Xvfb the window benchmarks are skipped with the reason.
// The goal is a window frame within 1.3x of the headless one.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/SpriteScene.h"
#include "host/desktop/DesktopWindow.h"
#include "host/render/SoftwareRenderer.h"
#include "tests/host/XvfbServer.h"

using namespace Tech::Velmo::Host;

namespace {

velmo::test::XvfbServer* xvfb() {
    static auto* server = velmo::test::XvfbServer::Installed() ? new velmo::test::XvfbServer("1920x1080x24") : nullptr;
    return server;
}

void BM_Frame1000SpritesHeadless(benchmark::State& state) {
    Bench::Scene1000 scene(255);
    for (auto _ : state) benchmark::DoNotOptimize(SoftwareRenderer::RenderScreen()->Pixels().data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame1000SpritesHeadless)->Unit(benchmark::kMillisecond);

// A window on the benchmark's Xvfb showing `scene`; null (the benchmark
// skipped with the reason) when there is none.
std::unique_ptr<Desktop::DesktopWindow> openWindow(benchmark::State& state, Bench::Scene1000& scene) {
    if (!xvfb() || !xvfb()->Running()) {
        state.SkipWithError(xvfb() ? xvfb()->Error().c_str() : "Xvfb is not installed (Debian package xvfb)");
        return nullptr;
    }
    ::setenv("DISPLAY", xvfb()->Display().c_str(), 1);
    std::string error;
    auto window = Desktop::DesktopWindow::Open(*scene.app, {}, error);
    if (!window) state.SkipWithError(error.c_str());
    return window;
}

void BM_Frame1000SpritesInWindow(benchmark::State& state) {
    Bench::Scene1000 scene(255);
    auto window = openWindow(state, scene);
    if (!window) return;
    for (auto _ : state) {
        window->PumpEvents();
        window->Present(*SoftwareRenderer::RenderScreen());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame1000SpritesInWindow)->Unit(benchmark::kMillisecond);

// What showing alone costs: the texture upload and present of a finished frame.
void BM_PresentOnly(benchmark::State& state) {
    Bench::Scene1000 scene(255);
    auto window = openWindow(state, scene);
    if (!window) return;
    const auto frame = SoftwareRenderer::RenderScreen();
    for (auto _ : state) window->Present(*frame);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Xvfb stops with the benchmark.
    delete xvfb();
    return 0;
}

// Session recording and replay on the demo's showcase screen (the test kit's
// in-process client, manual clock, no servers, so no network traffic):
//   a frame without a recorder      vs the same frame recorded (digest, clocks, file)
//   bytes a recording writes per second of play
//   replaying recorded frames back to back against their recorded play time
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "testkit/GameClient.h"

using Tech::Velmo::TestKit::ClientOptions;
using Tech::Velmo::TestKit::GameClient;
namespace fs = std::filesystem;

namespace {

ClientOptions showcase() {
    // The showcase screen stays up waiting for its click; without ports it talks to no server.
    ::setenv("VELMO_SHOWCASE", "1", 1);
    ClientOptions o;
    o.Install = VELMO_DEMO_INSTALL;
    return o;
}

fs::path recordingFile() { return fs::temp_directory_path() / ("velmo_bench_replay_" + std::to_string(::getpid()) + ".vrec"); }

void stepFrames(benchmark::State& state, bool record) {
    ClientOptions o = showcase();
    if (record) o.RecordTo = recordingFile();
    GameClient client(o);
    client.Boot();
    if (!client.StepUntilLog("[showcase] update screen", 300)) {
        state.SkipWithError("the showcase screen did not come up");
        return;
    }
    client.Step(30);  // past the boot's one-off work
    const auto before = record ? fs::file_size(o.RecordTo) : 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        client.Step();
        ++frames;
    }
    if (record) {
        client.Shutdown();
        const double bytes = static_cast<double>(fs::file_size(o.RecordTo) - before);
        const double playSeconds = static_cast<double>(frames) * o.FrameSeconds;
        state.counters["bytes_per_s_of_play"] = bytes / playSeconds;
        fs::remove(o.RecordTo);
    }
    state.SetItemsProcessed(frames);
}

void BM_ShowcaseFrame(benchmark::State& state) { stepFrames(state, false); }
BENCHMARK(BM_ShowcaseFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ShowcaseFrameRecorded(benchmark::State& state) { stepFrames(state, true); }
BENCHMARK(BM_ShowcaseFrameRecorded)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// 600 recorded frames (20 s of play at 30 frames per second) replayed back to back.
void BM_ReplayShowcase600Frames(benchmark::State& state) {
    const fs::path file = recordingFile();
    double playSeconds = 0;
    {
        ClientOptions o = showcase();
        o.RecordTo = file;
        GameClient client(o);
        client.Boot();
        client.Step(600);
        playSeconds = 600 * o.FrameSeconds;
    }
    double replaySeconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        ClientOptions o = showcase();
        o.ReplayFrom = file;
        GameClient client(o);
        client.Boot();
        const auto start = std::chrono::steady_clock::now();
        const auto difference = client.Replay();
        replaySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (difference) {
            state.SkipWithError(difference->c_str());
            break;
        }
    }
    if (runs > 0) state.counters["times_real_time"] = playSeconds / (replaySeconds / static_cast<double>(runs));
    fs::remove(file);
}
BENCHMARK(BM_ReplayShowcase600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

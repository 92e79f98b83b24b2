// Live reload of the demo module in a running client: from the moment the
// new module file is complete (the watcher found it stable) to the end of
// the new module's first frame, against what a module author does without
// it: stop the client and boot it again, to the end of the update screen's
// first frame. And what a reload cycle leaves behind: resident memory after
// 100 reloads against after the first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "testkit/GameClient.h"

using Tech::Velmo::TestKit::ClientOptions;
using Tech::Velmo::TestKit::GameClient;
namespace fs = std::filesystem;

namespace {

const fs::path kInstall = VELMO_DEMO_INSTALL;
const fs::path kModule = kInstall / "dlls" / "android" / "Assembly-Update.dll.bytes";

ClientOptions options() {
    ClientOptions o;
    o.Install = kInstall;
    return o;
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A demo client past its boot, with its update screen up.
std::unique_ptr<GameClient> bootedDemo() {
    auto client = std::make_unique<GameClient>(options());
    client->Boot();
    if (!client->StepUntilLog("[demo] UpdateView started", 120)) return nullptr;
    client->Step(3);
    return client;
}

void BM_ReloadDemoModule(benchmark::State& state) {
    auto client = bootedDemo();
    if (!client) {
        state.SkipWithError("the demo did not boot");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client->ReloadModule(kModule)) {
            state.SkipWithError("the reload failed");
            break;
        }
        client->Step(1);  // the new module's first frame: its update screen starts
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, s * 1000);
        state.SetIterationTime(s);
        state.PauseTiming();
        client->Step(4);  // past the first frames' guard
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 30;
}
BENCHMARK(BM_ReloadDemoModule)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

// The peer: a restart of the client in the same process (no process start,
// so it is the fastest restart there is), to the update screen's first frame.
void BM_RestartDemoClient(benchmark::State& state) {
    auto client = bootedDemo();
    if (!client) {
        state.SkipWithError("the demo did not boot");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        client.reset();
        client = std::make_unique<GameClient>(options());
        client->Boot();
        if (!client->StepUntilLog("[demo] UpdateView started", 120)) {
            state.SkipWithError("the demo did not boot");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_RestartDemoClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// 100 reloads: resident memory after the last against after the first.
void BM_HundredReloadsMemory(benchmark::State& state) {
    for (auto _ : state) {
        auto client = bootedDemo();
        if (!client) {
            state.SkipWithError("the demo did not boot");
            return;
        }
        long afterFirst = 0;
        for (int i = 1; i <= 100; ++i) {
            if (!client->ReloadModule(kModule)) {
                state.SkipWithError("a reload failed");
                return;
            }
            client->Step(5);
            if (i == 1) afterFirst = residentKiB();
        }
        const long afterLast = residentKiB();
        state.counters["rss_first_kib"] = static_cast<double>(afterFirst);
        state.counters["rss_100_kib"] = static_cast<double>(afterLast);
        state.counters["growth_kib"] = static_cast<double>(afterLast - afterFirst);
        state.counters["limit_kib"] = 1024;
    }
}
BENCHMARK(BM_HundredReloadsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// Engine hot paths against well-known peers:
//   a filtered-out Log::Debug call         vs spdlog's call below its level
//   a frame-bus beat over 10,000 entries   vs a loop over std::function
//   MainThreadCallback with 4 producers    vs boost::asio::post to an io_context

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using namespace Tech::Velmo;

namespace {

void BM_LogDebugFiltered(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        Logger::Log::Debug("value={0}", i);
        // Changing the argument on every pass and hiding it from the optimiser keeps the call from
        // being folded into a constant one. The spdlog loop does the same, so both carry equal
        // overhead.
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_LogDebugFiltered);

void BM_SpdlogDebugBelowLevel(benchmark::State& state) {
    // The null sink discards whatever reaches it, and the info level set next makes the logger
    // drop debug calls before formatting, so only the level check is timed.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_st>());
    logger->set_level(spdlog::level::info);
    int i = 0;
    for (auto _ : state) {
        logger->debug("value={}", i);
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_SpdlogDebugBelowLevel);

constexpr int kEntries = 10000;

struct Counter : Stage::Frames::IOnFrame {
    // Not owned. All counters of one benchmark add to the same local, which has to outlive them.
    long* total;
    explicit Counter(long* t) : total(t) {}
    float OnFrame() override {
        ++*total;
        return 0;
    }
};

// A started engine on a headless host, with quiet logs.
struct Engine {
    struct Quiet : Host::IEngineLogSink {
        void Write(Host::EngineLogSeverity, std::string_view) override {}
    };
    Engine() : app(options()) {
        // The sink is swapped before Start, so engine log lines written during start-up already go
        // to Quiet. The old sink is kept for the destructor.
        previous = Host::EngineLog::SetSink(std::make_shared<Quiet>());
        Stage::Core::VelmoEngine::Start(false);
        Logger::Log::SetAppender(nullptr);
    }
    // The body runs before the members are destroyed, so the previous sink is already back while
    // app shuts down.
    ~Engine() {
        Host::EngineLog::SetSink(previous);
    }
    std::shared_ptr<Host::IEngineLogSink> previous;
    // Static because it runs in the initialiser of app, before the Engine object is complete.
    static Host::ApplicationOptions options() {
        Host::ApplicationOptions o;
        o.Clock = std::make_shared<Host::ManualClock>();
        return o;
    }
    Host::Application app;
};

void BM_FrameBusBeat10k(benchmark::State& state) {
    Engine engine;
    long total = 0;
    std::vector<std::shared_ptr<Counter>> objs;
    for (int i = 0; i < kEntries; ++i) {
        objs.push_back(std::make_shared<Counter>(&total));
        Stage::Frames::FrameBus::Add(objs.back());
    }
    // Kept outside the timed loop, so the cost of taking in 10,000 new entries is not measured.
    Stage::Core::VelmoEngine::BEAT_BY_FRAME.Invoke();  // applies the additions
    for (auto _ : state) {
        Stage::Core::VelmoEngine::BEAT_BY_FRAME.Invoke();
        benchmark::DoNotOptimize(total);
    }
    // Each pass counts as 10,000 items, so the reported rate is per entry and compares directly
    // with the std::function loops.
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FrameBusBeat10k);

void BM_StdFunctionLoop10k(benchmark::State& state) {
    long total = 0;
    std::vector<std::function<float()>> fns;
    for (int i = 0; i < kEntries; ++i)
        fns.emplace_back([&total] {
            ++total;
            return 0.0f;
        });
    // Storing every result gives the loop one write per call, and the DoNotOptimize on the buffer
    // keeps those writes alive.
    std::vector<float> delays(kEntries, 0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < fns.size(); ++i) delays[i] = fns[i]();
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(delays.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StdFunctionLoop10k);

// The same loop where each std::function calls an object of its own, as a
// user who kept objects with OnFrame in std::function would write it: the
// state the callback reads then lives in the object, as on the bus.
void BM_StdFunctionObjectLoop10k(benchmark::State& state) {
    long total = 0;
    std::vector<std::shared_ptr<Counter>> objs;
    std::vector<std::function<float()>> fns;
    for (int i = 0; i < kEntries; ++i) {
        objs.push_back(std::make_shared<Counter>(&total));
        // The lambda holds a bare pointer, so objs must keep the objects alive while fns is in
        // use. Going through IOnFrame makes it a call on the interface, not on the concrete
        // Counter.
        fns.emplace_back([obj = static_cast<Stage::Frames::IOnFrame*>(objs.back().get())] { return obj->OnFrame(); });
    }
    std::vector<float> delays(kEntries, 0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < fns.size(); ++i) delays[i] = fns[i]();
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(delays.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StdFunctionObjectLoop10k);

constexpr int kProducers = 4;
constexpr int kPerProducer = 25000;

void BM_MainThreadCallback4Producers(benchmark::State& state) {
    Engine engine;
    for (auto _ : state) {
        // A new counter for each pass. The queued callbacks refer to it, so the pass may not end
        // before all of them have run.
        std::atomic<long> ran{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&ran] {
                for (int i = 0; i < kPerProducer; ++i)
                    Stage::Threads::MainThreadCallback::Add(
                        [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        // Draining starts while the producers are still adding, so contention is part of the
        // measurement. The loop ends at 4 * 25,000 = 100,000 callbacks. Relaxed order is enough
        // because the counter guards no other data.
        while (ran.load(std::memory_order_relaxed) < kProducers * kPerProducer)
            Stage::Threads::MainThreadCallback::OnBeat();
        // Needed even though every callback has run: destroying a joinable std::thread terminates
        // the program.
        for (auto& t : producers) t.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
// Wall time is used because the work is spread over producer threads, which the default CPU time
// of the main thread would leave out.
BENCHMARK(BM_MainThreadCallback4Producers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsioPost4Producers(benchmark::State& state) {
    boost::asio::io_context io;
    for (auto _ : state) {
        std::atomic<long> ran{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&] {
                for (int i = 0; i < kPerProducer; ++i)
                    boost::asio::post(io, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        while (ran.load(std::memory_order_relaxed) < kProducers * kPerProducer) {
            // When poll runs out of work the context becomes stopped, and later polls would return
            // at once without running anything. Restarting before each poll lets the loop pick up
            // handlers posted since.
            io.restart();
            io.poll();
        }
        for (auto& t : producers) t.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
BENCHMARK(BM_AsioPost4Producers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

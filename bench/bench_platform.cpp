// Platform answers from the plug-in's thread to handlers on the main thread:
//   the Android callback proxy (by-name call, queued answer, dispatch by answer name, log line)
//   the same answers sent by the headless plug-in's own thread (its timed queue in front)
// against the floor, MainThreadCallback alone carrying a counting task.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include "boot/platform/AndroidZorvPlatformCallback.h"
#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/platform/ZorvPlugin.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using namespace Tech::Velmo;

namespace {

// Large enough to spread the cost of starting and joining a thread, which each iteration pays,
// over many answers.
constexpr int kAnswers = 50000;

// Brings up the engine for one benchmark with its output silenced. The sink is global, so the
// earlier one is kept and put back in the destructor body, which runs before app is destroyed.
struct Engine {
    struct Quiet : Host::IEngineLogSink {
        void Write(Host::EngineLogSeverity, std::string_view) override {}
    };
    Engine() : app(options()) {
        previous = Host::EngineLog::SetSink(std::make_shared<Quiet>());
        Stage::Core::VelmoEngine::Start(false);
        Logger::Log::SetAppender(nullptr);
    }
    ~Engine() {
        Host::EngineLog::SetSink(previous);
    }
    static Host::ApplicationOptions options() {
        Host::ApplicationOptions o;
        o.Clock = std::make_shared<Host::ManualClock>();
        return o;
    }
    std::shared_ptr<Host::IEngineLogSink> previous;
    Host::Application app;
};

// A login handler stays registered, so every answer reaches it.
std::shared_ptr<AndroidZorvPlatformCallback> countingCallback(long& count) {
    // The handler holds count by reference, so count must outlive the callback; callers declare it
    // first. It needs no atomic, since handlers run inside OnBeat on the thread that also reads
    // it.
    auto cb = std::make_shared<AndroidZorvPlatformCallback>();
    cb->SetCallback("LoginResponse",
                    AndroidZorvPlatformCallback::Handler3([&count](const std::string&, const std::string&, const std::string&) { ++count; }));
    return cb;
}

void BM_ProxyAnswersToMainThreadHandlers(benchmark::State& state) {
    Engine engine;
    long count = 0;
    auto cb = countingCallback(count);
    const Host::AndroidArgs answer{Host::AndroidValue("success"), Host::AndroidValue("token-0123456789abcdef"),
                                   Host::AndroidValue("vip")};
    for (auto _ : state) {
        count = 0;
        // Answers are produced while the main thread drains them, so the time includes both sides
        // meeting at the queue.
        std::thread plugin([&] {
            for (int i = 0; i < kAnswers; ++i) cb->Invoke("LoginResponse", answer);
        });
        while (count < kAnswers) Stage::Threads::MainThreadCallback::OnBeat();
        plugin.join();
    }
    state.SetItemsProcessed(state.iterations() * kAnswers);
}
BENCHMARK(BM_ProxyAnswersToMainThreadHandlers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PluginThreadAnswersToMainThreadHandlers(benchmark::State& state) {
    Engine engine;
    long count = 0;
    auto cb = countingCallback(count);
    auto plugin = std::make_shared<Host::ZorvPlugin>();
    // Registers the proxy by method name, as a base pointer, and must come before the first
    // SendAnswer.
    plugin->Call("SetCallBack", {Host::AndroidValue(std::static_pointer_cast<Host::AndroidProxy>(cb))});
    for (auto _ : state) {
        count = 0;
        std::thread screens([&] {
            // The first string picks the handler by answer name, and the other three become its
            // arguments.
            for (int i = 0; i < kAnswers; ++i) plugin->SendAnswer({"LoginResponse", "success", "token-0123456789abcdef", "vip"});
        });
        while (count < kAnswers) Stage::Threads::MainThreadCallback::OnBeat();
        screens.join();
    }
    state.SetItemsProcessed(state.iterations() * kAnswers);
}
BENCHMARK(BM_PluginThreadAnswersToMainThreadHandlers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainThreadCallbackFloor(benchmark::State& state) {
    Engine engine;
    long count = 0;
    for (auto _ : state) {
        count = 0;
        std::thread producer([&] {
            // Each task only adds one, so what remains is the cost of the queue itself.
            for (int i = 0; i < kAnswers; ++i) Stage::Threads::MainThreadCallback::Add([&count] { ++count; });
        });
        while (count < kAnswers) Stage::Threads::MainThreadCallback::OnBeat();
        producer.join();
    }
    // Items are answers, so the rates compare directly: 10 ms per iteration would mean 200 ns
    // each.
    state.SetItemsProcessed(state.iterations() * kAnswers);
}
// Wall time, because the work is split between two threads and the main thread's CPU time would
// show only its own share.
BENCHMARK(BM_MainThreadCallbackFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

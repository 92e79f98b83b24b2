// Message delivery: MsgDispatcher::SendMsg to 1, 8 and 64 strong listeners
// against Boost.Signals2 and libsigc++ emitting to the same number of slots.
// Every listener is a member function on its own receiver. Also the command
// bus frame step over 10,000 busy channels (no peer; ns per channel).

#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <vector>

#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_stage/Cmds/GameCmdBus.h"

using Tech::Velmo::Msg::MsgData;
using Tech::Velmo::Msg::MsgDispatcher;

namespace {

struct Recv : sigc::trackable {
    void OnMsg(MsgData* msg) {
        ++count;
        benchmark::DoNotOptimize(msg);
    }
    long count = 0;
};

void VelmoSendMsg(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Recv> recv(n);
    MsgDispatcher d;
    // Other names in the map, as a real dispatcher has.
    for (int i = 0; i < 16; ++i) d.AddListener("Other" + std::to_string(i), VELMO_FN(&recv[0], &Recv::OnMsg));
    for (auto& r : recv) d.AddListener("Click@InputEventBus", VELMO_FN(&r, &Recv::OnMsg));
    MsgData msg("Click@InputEventBus");
    for (auto _ : state) d.SendMsg(msg);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
    benchmark::DoNotOptimize(recv[0].count);
}

void Signals2Emit(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Recv> recv(n);
    boost::signals2::signal<void(MsgData*)> sig;
    for (auto& r : recv) sig.connect([p = &r](MsgData* m) { p->OnMsg(m); });
    MsgData msg("Click@InputEventBus");
    for (auto _ : state) sig(&msg);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
    benchmark::DoNotOptimize(recv[0].count);
}

void SigcEmit(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Recv> recv(n);
    sigc::signal<void(MsgData*)> sig;
    for (auto& r : recv) sig.connect(sigc::mem_fun(r, &Recv::OnMsg));
    MsgData msg("Click@InputEventBus");
    for (auto _ : state) sig.emit(&msg);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
    benchmark::DoNotOptimize(recv[0].count);
}

// A command that never ends: its channel stays busy and is polled every frame.
struct Busy : Tech::Velmo::Stage::Cmds::IGameCmd {
    explicit Busy(int t) : target(Tech::Velmo::Stage::Cmds::CmdTarget::Of(t)) {}
    Tech::Velmo::Stage::Cmds::CmdTarget Target() const override { return target; }
    void Execute() override {}
    bool IsEnd() override {
        ++polls;
        return false;
    }
    Tech::Velmo::Stage::Cmds::CmdTarget target;
    long polls = 0;
};

void GameCmdBusFrameStep(benchmark::State& state) {
    using Tech::Velmo::Stage::Cmds::GameCmdBus;
    const int n = static_cast<int>(state.range(0));
    GameCmdBus::Play();
    for (int i = 0; i < n; ++i) GameCmdBus::Execute(std::make_shared<Busy>(i));
    for (auto _ : state) GameCmdBus::OnFrame();
    state.counters["per_channel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    GameCmdBus::ClearAll();
    GameCmdBus::OnFrame();
}

}  // namespace

BENCHMARK(GameCmdBusFrameStep)->Arg(10000);
BENCHMARK(VelmoSendMsg)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Signals2Emit)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(SigcEmit)->Arg(1)->Arg(8)->Arg(64);

BENCHMARK_MAIN();

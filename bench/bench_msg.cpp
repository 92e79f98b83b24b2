// Message delivery: MsgDispatcher::SendMsg to 1, 8 and 64 strong listeners
// against Boost.Signals2 and libsigc++ emitting to the same number of slots.
// Every listener is a member function on its own receiver. Also the command
// bus frame step over 10,000 busy channels (no peer; ns per channel), and a
// ScalableList walk that removes items as it goes against std::vector erase.

#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include <boost/signals2/signal.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Sys/ScalableList.h"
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

// A walk over N items that removes every eighth one it visits (a different
// eighth each round), then adds the removed ones back at the end. Both lists
// are sets: an add first checks the item is not there yet.
struct Item {
    int id = 0;
};

void ScalableListWalkRemove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Item> items(static_cast<std::size_t>(n));
    Tech::Velmo::Sys::ScalableList<Item*> list;
    for (int i = 0; i < n; ++i) {
        items[static_cast<std::size_t>(i)].id = i;
        list.Add(&items[static_cast<std::size_t>(i)]);
    }
    std::vector<Item*> removed;
    int round = 0;
    long visited = 0;
    for (auto _ : state) {
        removed.clear();
        auto walk = list.GetEnumerator();
        while (walk.MoveNext()) {
            Item* it = walk.Current();
            ++visited;
            if ((it->id + round) % 8 == 0) {
                list.Remove(it);
                removed.push_back(it);
            }
        }
        walk.Dispose();
        for (Item* it : removed) list.Add(it);
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * n);
    benchmark::DoNotOptimize(visited);
}

void VectorWalkErase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Item> items(static_cast<std::size_t>(n));
    std::vector<Item*> list;
    for (int i = 0; i < n; ++i) {
        items[static_cast<std::size_t>(i)].id = i;
        list.push_back(&items[static_cast<std::size_t>(i)]);
    }
    std::vector<Item*> removed;
    int round = 0;
    long visited = 0;
    for (auto _ : state) {
        removed.clear();
        for (std::size_t i = 0; i < list.size();) {
            Item* it = list[i];
            ++visited;
            if ((it->id + round) % 8 == 0) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                removed.push_back(it);
            } else {
                ++i;
            }
        }
        for (Item* it : removed)
            if (std::find(list.begin(), list.end(), it) == list.end()) list.push_back(it);
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * n);
    benchmark::DoNotOptimize(visited);
}

}  // namespace

BENCHMARK(GameCmdBusFrameStep)->Arg(10000);
BENCHMARK(VelmoSendMsg)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Signals2Emit)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(SigcEmit)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(ScalableListWalkRemove)->Arg(64)->Arg(1024);
BENCHMARK(VectorWalkErase)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();

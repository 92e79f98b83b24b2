// Message delivery: MsgDispatcher::SendMsg to 1, 8, 64 and 1,024 strong
// listeners against libsigc++ and Boost.Signals2 (with its mutex and with
// signals2::dummy_mutex) emitting to the same number of slots. Every listener
// is a member function on its own receiver. Registration: adding and removing
// one listener while 1,024 are registered, and building then clearing a list
// of 1,024, against the same peers. Also the command bus frame step over
// 10,000 busy channels (no peer; ns per channel), and a ScalableList walk that
// removes items as it goes against std::vector erase.

#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/signal_type.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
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

// Signals2 as most users have it (thread-safe) and with its mutex turned off,
// which is what a single-threaded dispatcher really competes with.
using Signals2Locked = boost::signals2::signal<void(MsgData*)>;
using Signals2Unlocked = boost::signals2::signal_type<
    void(MsgData*), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

template <class Sig>
void Signals2Emit(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Recv> recv(n);
    Sig sig;
    for (auto& r : recv) sig.connect([p = &r](MsgData* m) { p->OnMsg(m); });
    MsgData msg("Click@InputEventBus");
    for (auto _ : state) sig(&msg);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
    benchmark::DoNotOptimize(recv[0].count);
}
void Signals2Emit(benchmark::State& state) { Signals2Emit<Signals2Locked>(state); }
void Signals2DummyMutexEmit(benchmark::State& state) { Signals2Emit<Signals2Unlocked>(state); }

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

// Registration with `kPresent` listeners on the name already: one more added
// and removed again. The game's case: an entity spawned and destroyed while
// many others listen to the same message.
constexpr int kPresent = 1024;

void VelmoAddRemove(benchmark::State& state) {
    std::vector<Recv> recv(kPresent + 1);
    MsgDispatcher d;
    for (int i = 0; i < 16; ++i) d.AddListener("Other" + std::to_string(i), VELMO_FN(&recv[0], &Recv::OnMsg));
    for (int i = 0; i < kPresent; ++i) d.AddListener("Click@InputEventBus", VELMO_FN(&recv[i], &Recv::OnMsg));
    Recv* extra = &recv[kPresent];
    for (auto _ : state) {
        d.AddListener("Click@InputEventBus", VELMO_FN(extra, &Recv::OnMsg));
        d.RemoveListener("Click@InputEventBus", VELMO_FN(extra, &Recv::OnMsg));
    }
    if (d.ListenerCount("Click@InputEventBus") != kPresent) state.SkipWithError("wrong listener count");
}

void SigcAddRemove(benchmark::State& state) {
    std::vector<Recv> recv(kPresent + 1);
    sigc::signal<void(MsgData*)> sig;
    for (int i = 0; i < kPresent; ++i) sig.connect(sigc::mem_fun(recv[i], &Recv::OnMsg));
    Recv& extra = recv[kPresent];
    for (auto _ : state) {
        sigc::connection c = sig.connect(sigc::mem_fun(extra, &Recv::OnMsg));
        c.disconnect();
    }
    if (sig.size() != static_cast<std::size_t>(kPresent)) state.SkipWithError("wrong slot count");
}

template <class Sig>
void Signals2AddRemove(benchmark::State& state) {
    std::vector<Recv> recv(kPresent + 1);
    Sig sig;
    for (int i = 0; i < kPresent; ++i) sig.connect([p = &recv[i]](MsgData* m) { p->OnMsg(m); });
    Recv* extra = &recv[kPresent];
    for (auto _ : state) {
        auto c = sig.connect([extra](MsgData* m) { extra->OnMsg(m); });
        c.disconnect();
    }
}
void Signals2AddRemove(benchmark::State& state) { Signals2AddRemove<Signals2Locked>(state); }
void Signals2DummyMutexAddRemove(benchmark::State& state) { Signals2AddRemove<Signals2Unlocked>(state); }

// 1,024 listeners registered one by one, then all dropped at once.
void VelmoBuildClear(benchmark::State& state) {
    std::vector<Recv> recv(kPresent);
    MsgDispatcher d;
    for (auto _ : state) {
        for (auto& r : recv) d.AddListener("Click@InputEventBus", VELMO_FN(&r, &Recv::OnMsg));
        d.RemoveListener("Click@InputEventBus");
    }
    state.SetItemsProcessed(state.iterations() * kPresent);
}

void SigcBuildClear(benchmark::State& state) {
    std::vector<Recv> recv(kPresent);
    sigc::signal<void(MsgData*)> sig;
    for (auto _ : state) {
        for (auto& r : recv) sig.connect(sigc::mem_fun(r, &Recv::OnMsg));
        sig.clear();
    }
    state.SetItemsProcessed(state.iterations() * kPresent);
}

template <class Sig>
void Signals2BuildClear(benchmark::State& state) {
    std::vector<Recv> recv(kPresent);
    Sig sig;
    for (auto _ : state) {
        for (auto& r : recv) sig.connect([p = &r](MsgData* m) { p->OnMsg(m); });
        sig.disconnect_all_slots();
    }
    state.SetItemsProcessed(state.iterations() * kPresent);
}
void Signals2BuildClear(benchmark::State& state) { Signals2BuildClear<Signals2Locked>(state); }
void Signals2DummyMutexBuildClear(benchmark::State& state) { Signals2BuildClear<Signals2Unlocked>(state); }

// 1,024 listeners registered, then removed one by one in registration order.
void VelmoBuildRemoveEach(benchmark::State& state) {
    std::vector<Recv> recv(kPresent);
    MsgDispatcher d;
    for (auto _ : state) {
        for (auto& r : recv) d.AddListener("Click@InputEventBus", VELMO_FN(&r, &Recv::OnMsg));
        for (auto& r : recv) d.RemoveListener("Click@InputEventBus", VELMO_FN(&r, &Recv::OnMsg));
    }
    state.SetItemsProcessed(state.iterations() * kPresent);
}

void SigcBuildRemoveEach(benchmark::State& state) {
    std::vector<Recv> recv(kPresent);
    std::vector<sigc::connection> conns(kPresent);
    sigc::signal<void(MsgData*)> sig;
    for (auto _ : state) {
        for (int i = 0; i < kPresent; ++i) conns[i] = sig.connect(sigc::mem_fun(recv[i], &Recv::OnMsg));
        for (auto& c : conns) c.disconnect();
    }
    state.SetItemsProcessed(state.iterations() * kPresent);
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

// The fair peer: what a user keeping a set of pointers writes. The walk
// keeps the survivors by compacting in place (one pass, O(n)); membership is
// a hash set beside the vector. A second variant checks membership with a
// linear find instead, which is what small lists usually get.
template <bool HashSet>
void VectorCompactWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Item> items(static_cast<std::size_t>(n));
    std::vector<Item*> list;
    std::unordered_set<Item*> members;
    for (int i = 0; i < n; ++i) {
        items[static_cast<std::size_t>(i)].id = i;
        list.push_back(&items[static_cast<std::size_t>(i)]);
        if constexpr (HashSet) members.insert(&items[static_cast<std::size_t>(i)]);
    }
    std::vector<Item*> removed;
    int round = 0;
    long visited = 0;
    for (auto _ : state) {
        removed.clear();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Item* it = list[i];
            ++visited;
            if ((it->id + round) % 8 == 0) {
                if constexpr (HashSet) members.erase(it);
                removed.push_back(it);
            } else {
                list[kept++] = it;
            }
        }
        list.resize(kept);
        for (Item* it : removed) {
            if constexpr (HashSet) {
                if (members.insert(it).second) list.push_back(it);
            } else {
                if (std::find(list.begin(), list.end(), it) == list.end()) list.push_back(it);
            }
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * n);
    benchmark::DoNotOptimize(visited);
}

void VectorCompactHashSetWalk(benchmark::State& state) { VectorCompactWalk<true>(state); }
void VectorCompactFindWalk(benchmark::State& state) { VectorCompactWalk<false>(state); }

}  // namespace

BENCHMARK(GameCmdBusFrameStep)->Arg(10000);
BENCHMARK(VelmoSendMsg)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(SigcEmit)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(Signals2Emit)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(Signals2DummyMutexEmit)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(VelmoAddRemove);
BENCHMARK(SigcAddRemove);
BENCHMARK(Signals2AddRemove);
BENCHMARK(Signals2DummyMutexAddRemove);
BENCHMARK(VelmoBuildClear);
BENCHMARK(SigcBuildClear);
BENCHMARK(Signals2BuildClear);
BENCHMARK(Signals2DummyMutexBuildClear);
BENCHMARK(VelmoBuildRemoveEach);
BENCHMARK(SigcBuildRemoveEach);
BENCHMARK(ScalableListWalkRemove)->Arg(64)->Arg(1024);
BENCHMARK(VectorWalkErase)->Arg(64)->Arg(1024);
BENCHMARK(VectorCompactHashSetWalk)->Arg(64)->Arg(1024);
BENCHMARK(VectorCompactFindWalk)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();

/*
 * Commands enter through Execute, which finds or makes the channel for the target's hash code and
 * queues them there; OnFrame then steps the channels and drops those left without work. The state
 * belongs to the current run and is shared by the static methods: a table for lookup by hash and a
 * list for walking, which must hold the same channels. Pausing holds back starts and polling, but
 * commands can still be queued, counted and cleared.
 */
#include "velmo_stage/Cmds/GameCmdBus.h"

#include <unordered_map>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_lite/Sys/ScalableList.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::Cmds {

using ::Tech::Velmo::Logger::Log;

namespace {

// Made on the bus's first use in a run; leaves the beat with its run.
struct BusState {
    BusState() { Core::VelmoEngine::BEAT_BY_FRAME.Add(Sys::Delegate<void()>(&GameCmdBus::OnFrame)); }
    ~BusState() { Core::VelmoEngine::BEAT_BY_FRAME.Remove(Sys::Delegate<void()>(&GameCmdBus::OnFrame)); }
    std::unordered_map<std::int32_t, std::shared_ptr<GameCmdChannel>> channels;
    Sys::ScalableList<std::shared_ptr<GameCmdChannel>> channelsList;
    std::vector<std::shared_ptr<GameCmdChannel>> removeChannels;
    bool _isPaused = false;
};

BusState& state() {
    return Core::EngineContext::State<BusState>();
}

// Looks up without creating, so asking about a target that has no work adds no channel. Targets
// with equal hash codes share one channel.
GameCmdChannel* find(const CmdTarget& target) {
    if (target.IsNull()) return nullptr;
    auto& s = state();
    auto it = s.channels.find(target.GetHashCode());
    return it == s.channels.end() ? nullptr : it->second.get();
}

}  // namespace

void GameCmdBus::Execute(std::shared_ptr<IGameCmd> cmd) {
    if (!cmd) return;
    auto& s = state();
    const CmdTarget target = cmd->Target();
    if (target.IsNull()) {
        Log::Error("Target object is null, cmd={0}", cmd->ToString());
        return;
    }
    const std::int32_t key = target.GetHashCode();
    auto& slot = s.channels[key];
    if (!slot) {
        slot = std::make_shared<GameCmdChannel>(key);
        s.channelsList.Add(slot);
    }
    auto channel = slot;  // the command may change the table while it starts
    // A module's command (run while its code is active, of one of its
    // classes or made by its code) is cleared with its channel's queue.
    Sys::ModuleId module = Sys::ModuleLedger::Active();
    if (module == 0) module = Sys::ModuleCode::OwnerOfShared(cmd);
    if (module != 0) {
        std::weak_ptr<IGameCmd> issued = cmd;
        // The undo step looks the channel up again by key, because OnFrame may have dropped it by
        // then. The weak pointer lets the record tell whether the command still exists without
        // keeping it alive.
        Sys::ModuleLedger::Process().Record(
            module, &Sys::RunContext::Current(), "command " + cmd->ToString(),
            [&s, key] {
                auto it = s.channels.find(key);
                if (it != s.channels.end()) it->second->Clear();
            },
            [issued] { return !issued.expired(); });
    }
    // While paused, the command is only queued, and a later OnFrame starts it when its turn comes.
    channel->Execute(std::move(cmd), !s._isPaused);
}

int GameCmdBus::CmdCount(const CmdTarget& target) {
    const GameCmdChannel* c = find(target);
    return c ? c->CmdCount() : 0;
}

std::shared_ptr<IGameCmd> GameCmdBus::GetCurrentCmd(const CmdTarget& target) {
    const GameCmdChannel* c = find(target);
    return c ? c->CurrentCmd : nullptr;
}

void GameCmdBus::Clear(const CmdTarget& target) {
    if (GameCmdChannel* c = find(target)) c->Clear();
}

void GameCmdBus::ClearAll() {
    // The emptied channels stay in the table until an unpaused OnFrame drops them, so ChannelCount
    // does not fall at once.
    auto walk = state().channelsList.GetEnumerator();
    while (walk.MoveNext()) walk.Current()->Clear();
}

void GameCmdBus::Pause() {
    state()._isPaused = true;
}
void GameCmdBus::Play() {
    state()._isPaused = false;
}
bool GameCmdBus::IsPaused() {
    return state()._isPaused;
}

int GameCmdBus::ChannelCount() {
    return static_cast<int>(state().channels.size());
}

void GameCmdBus::OnFrame() {
    auto& s = state();
    if (s._isPaused || s.channelsList.Count() == 0) return;
    try {
        auto walk = s.channelsList.GetEnumerator();
        while (const auto* slot = walk.Step()) {
            GameCmdChannel* channel = slot->get();
            if (!channel) [[unlikely]]
                continue;
            // Idle channels are only collected here and removed after the walk, so this step does
            // not shrink the list it is walking.
            if (!channel->OnFrame()) s.removeChannels.push_back(channel->shared_from_this());
        }
    } catch (...) {
        // An exception ends this frame's walk, but the idle channels gathered before it are still
        // handled below.
        Log::Error("GameCmdBus frame step error", std::current_exception());
    }
    auto idle = std::move(s.removeChannels);
    s.removeChannels.clear();
    for (const auto& channel : idle) {
        // A command started later in this walk may have given the channel work again.
        if (channel->IsBusy()) continue;
        s.channelsList.Remove(channel);
        auto it = s.channels.find(channel->TargetHash());
        if (it != s.channels.end() && it->second == channel) s.channels.erase(it);
    }
}

}  // namespace Tech::Velmo::Stage::Cmds

#pragma once
// GameCmdBus: runs game commands one after another per target. A command
// starts when the one before it on the same target has ended and is polled
// every frame until it ends; commands on different targets run side by side.
// A target gets a channel while it has work. Rides on BEAT_BY_FRAME from its
// first use; can be paused as a whole. Main thread only.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "velmo_stage/Cmds/GameCmdChannel.h"
#include "velmo_stage/Cmds/IGameCmd.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Cmds {

class VELMO_STAGE_API GameCmdBus {
public:
    GameCmdBus() = delete;

    // Queues the command on its target's channel, starting it at once when
    // the target is idle and the bus is not paused. A null target is logged.
    static void Execute(std::shared_ptr<IGameCmd> cmd);

    // Commands of the target: the current one (if any) plus the queued ones.
    static int CmdCount(const CmdTarget& target);
    static std::shared_ptr<IGameCmd> GetCurrentCmd(const CmdTarget& target);
    static void Clear(const CmdTarget& target);
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CmdTarget>) static int CmdCount(T&& target) {
        return CmdCount(CmdTarget::Of(std::forward<T>(target)));
    }
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CmdTarget>) static std::shared_ptr<IGameCmd> GetCurrentCmd(
        T&& target) {
        return GetCurrentCmd(CmdTarget::Of(std::forward<T>(target)));
    }
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CmdTarget>) static void Clear(T&& target) {
        Clear(CmdTarget::Of(std::forward<T>(target)));
    }
    static void ClearAll();

    static void Pause();
    static void Play();
    static bool IsPaused();

    // The per-frame step: polls every channel, then drops the idle ones.
    static void OnFrame();

    // Channels alive now (busy, or idle until the next frame step).
    static int ChannelCount();
};

}  // namespace Tech::Velmo::Stage::Cmds

/*
 * A new submission and the frame step both drive the commands through one loop, execute(). It
 * polls the current command, starts the next when that one ends, and stops at an unfinished
 * command or an empty queue, so three commands that end at once can run in a single call. A
 * command may clear or refill its own channel while running, so CurrentCmd is compared before it
 * is reset.
 */
#include "velmo_stage/Cmds/GameCmdChannel.h"

#include <exception>
#include <string>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Stage::Cmds {

using ::Tech::Velmo::Logger::Log;

void GameCmdChannel::Execute(std::shared_ptr<IGameCmd> cmd, bool allowExecute) {
    if (!cmd) return;
    Queue.push_back(std::move(cmd));
    // A command that queues another from inside its own Execute still finds CurrentCmd set, unless
    // it cleared the channel, so the new one waits for the loop already running.
    if (!CurrentCmd && allowExecute) execute();
}

bool GameCmdChannel::OnFrame() {
    execute();
    return IsBusy();
}

void GameCmdChannel::Clear() {
    // A command clearing its own channel from inside Execute or IsEnd must
    // outlive that call: park it until the step ends.
    if (stepping_ > 0 && CurrentCmd) retired_.push_back(std::move(CurrentCmd));
    CurrentCmd.reset();
    Queue.clear();
}

void GameCmdChannel::execute() {
    ++stepping_;
    for (;;) {
        if (IGameCmd* cmd = CurrentCmd.get()) {
            bool ended = false;
            try {
                ended = cmd->IsEnd();
            } catch (...) {
                const auto ex = std::current_exception();
                Log::Error(ex, "Execute Cmd.IsEnd() error, cmd={0}, msg={1}", cmd->ToString(),
                           Sys::SafeCall::ErrorMessage(ex));
                // A command whose check throws counts as ended; otherwise it would keep blocking
                // the queue behind it.
                ended = true;
            }
            if (!ended) break;
            // A command may have cleared its channel and started others meanwhile.
            if (CurrentCmd.get() == cmd) CurrentCmd.reset();
            continue;
        }
        if (Queue.empty()) break;
        CurrentCmd = std::move(Queue.front());
        Queue.pop_front();
        IGameCmd* next = CurrentCmd.get();
        try {
            next->Execute();
        } catch (...) {
            const auto ex = std::current_exception();
            Log::Error(ex, "Execute GameCmd error, cmd={0}, msg={1}", next->ToString(), Sys::SafeCall::ErrorMessage(ex));
            if (CurrentCmd.get() == next) CurrentCmd.reset();
        }
    }
    // A nested step leaves parked commands to the outermost one, whose loop may still be inside
    // them.
    if (--stepping_ == 0 && !retired_.empty()) {
        auto dead = std::move(retired_);
        retired_.clear();
    }
}

}  // namespace Tech::Velmo::Stage::Cmds

#pragma once
// GameCmdChannel: the commands of one target, run one after another: the
// current command is polled until it ends, then the next queued one starts.

#include <cstdint>
#include <memory>
#include <vector>

#include "velmo_stage/Cmds/IGameCmd.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Cmds {

// A first-in first-out queue of commands that costs nothing while empty
// (a deque allocates blocks up front; a busy bus has thousands of channels).
class VELMO_STAGE_API GameCmdQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    std::size_t size() const { return items_.size() - head_; }
    void push_back(std::shared_ptr<IGameCmd> cmd) { items_.push_back(std::move(cmd)); }
    std::shared_ptr<IGameCmd>& front() { return items_[head_]; }
    void pop_front() {
        items_[head_++].reset();
        if (head_ == items_.size()) {
            clear();
        } else if (head_ >= 32 && head_ * 2 >= items_.size()) {
            // A channel that never drains must not grow without end.
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<std::shared_ptr<IGameCmd>> items_;
    std::size_t head_ = 0;
};

class VELMO_STAGE_API GameCmdChannel : public Sys::Object,
                                       public std::enable_shared_from_this<GameCmdChannel> {
public:
    explicit GameCmdChannel(std::int32_t targetHash) : targetHash_(targetHash) {}

    // The key of the channel: the target's hash code.
    std::int32_t TargetHash() const { return targetHash_; }

    // Queues the command; an idle channel runs its step at once when allowed.
    void Execute(std::shared_ptr<IGameCmd> cmd, bool allowExecute);
    // Runs the step; whether the channel is still busy.
    bool OnFrame();
    // Drops the current command (never called again) and the queue.
    void Clear();

    bool IsBusy() const { return CurrentCmd || !Queue.empty(); }
    int CmdCount() const { return (CurrentCmd ? 1 : 0) + static_cast<int>(Queue.size()); }

    // The command executed and not yet ended, or null.
    std::shared_ptr<IGameCmd> CurrentCmd;
    // Commands waiting for their turn.
    GameCmdQueue Queue;

private:
    void execute();

    std::int32_t targetHash_;
    int stepping_ = 0;
    std::vector<std::shared_ptr<IGameCmd>> retired_;
};

}  // namespace Tech::Velmo::Stage::Cmds

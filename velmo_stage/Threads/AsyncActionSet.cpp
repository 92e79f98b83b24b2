/*
 * Starts the added actions and polls them until all report their end, then calls the callback
 * once. The working data sits in a State shared by the set and its Watcher, so both MoveNext
 * methods run the same step, and whichever first finds everything ended fires the callback.
 * Actions are to be added before Start, which starts only those present.
 */
#include "velmo_stage/Threads/AsyncActionSet.h"

#include <string>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::Threads {

struct AsyncActionSet::State {
    std::vector<std::shared_ptr<IAsyncAction>> acts;
    Sys::Delegate<void()> callback;
    bool IsStart = false;
    bool done = false;

    bool step() {
        if (done) return false;
        for (const auto& act : acts)
            if (!act->IsEnd()) return true;
        // Set before the callback runs, so a check made from inside the callback returns false and
        // cannot fire it again.
        done = true;
        // Moving the delegate out releases what it captured once this step returns, even if the
        // State lives on.
        auto cb = std::move(callback);
        callback = nullptr;
        if (cb) {
            try {
                cb();
            } catch (...) {
                auto ex = std::current_exception();
                Velmo::Logger::Log::Error(Velmo::Logger::LogMessage("AsyncActionSet callback error : " +
                                                                    Sys::SafeCall::ErrorMessage(ex)),
                                          ex);
            }
        }
        return false;
    }
};

namespace {
class Watcher : public Host::IRoutine {
public:
    explicit Watcher(std::shared_ptr<AsyncActionSet::State> s) : state_(std::move(s)) {}
    bool MoveNext() override { return state_->step(); }
    Host::YieldInstruction Current() const override { return std::monostate{}; }

private:
    std::shared_ptr<AsyncActionSet::State> state_;
};
}  // namespace

AsyncActionSet::AsyncActionSet() : state_(std::make_shared<State>()) {}

void AsyncActionSet::Add(std::shared_ptr<IAsyncAction> act) {
    if (act) state_->acts.push_back(std::move(act));
}

bool AsyncActionSet::IsStart() const {
    return state_->IsStart;
}

void AsyncActionSet::Start(Sys::Delegate<void()> callback) {
    if (state_->IsStart) {
        Velmo::Logger::Log::Error(
            Velmo::Logger::LogMessage("AsyncActionSet already started : " + std::to_string(GetHashCode())));
        return;
    }
    state_->callback = std::move(callback);
    // Set before the actions run, so an action calling Start on this set again is turned away.
    state_->IsStart = true;
    for (const auto& act : state_->acts) {
        // One failing start does not hold back the others, but its action stays in the set and
        // must still report its end before the callback can run.
        try {
            act->Start();
        } catch (...) {
            auto ex = std::current_exception();
            Velmo::Logger::Log::Error(
                Velmo::Logger::LogMessage("Start async action error : " + Sys::SafeCall::ErrorMessage(ex)),
                ex);
        }
    }
    // With no actions, the first check already finds everything ended and runs the callback.
    Core::VelmoEngine::StartRoutine(std::make_shared<Watcher>(state_));
}

bool AsyncActionSet::MoveNext() {
    return state_->step();
}

}  // namespace Tech::Velmo::Stage::Threads

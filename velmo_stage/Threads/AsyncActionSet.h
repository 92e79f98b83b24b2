#pragma once
// Starts a set of asynchronous actions together and calls one callback when
// all of them have ended. The watching routine runs on the engine component
// and checks the actions once per frame; its first check runs inside Start.
// The routine shares the set's state, so the set object itself may go away
// after Start.

#include <memory>
#include <vector>

#include "host/core/Routine.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Threads/IAsyncAction.h"

namespace Tech::Velmo::Stage::Threads {

class VELMO_STAGE_API AsyncActionSet : public Sys::Object, public Host::IRoutine {
public:
    AsyncActionSet();

    // Appends an action (an absent one is ignored).
    void Add(std::shared_ptr<IAsyncAction> act);
    // Starts every action, then the watching routine. A second call logs an error.
    void Start(Sys::Delegate<void()> callback);
    bool IsStart() const;

    // One check: false once every action has ended and the callback ran.
    bool MoveNext() override;
    Host::YieldInstruction Current() const override { return std::monostate{}; }

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Tech::Velmo::Stage::Threads

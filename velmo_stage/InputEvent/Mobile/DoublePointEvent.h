/*
 * Declares the handlers and the tracked pair that Beat carries from one beat to the next.
 */
#pragma once
// A two-finger pan, reported at the midpoint of the two fingers.

#include "host/core/Vector2.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API DoublePointEvent : public IInputEvent {
public:
    enum class PointState { Free = 0, Down = 1, WaitFree = 2 };

    Sys::Delegate<void(Host::Vector2)> OnPointDown;
    // Called before OnDragEnd, with the last midpoint stored while the pair was whole.
    Sys::Delegate<void(Host::Vector2)> OnPointUp;
    Sys::Delegate<void(Host::Vector2)> OnDrag;
    // Follows each release, even when OnDrag was not called.
    Sys::Delegate<void(Host::Vector2)> OnDragEnd;

    void Beat() override;

    PointState state = PointState::Free;
    // Both ids are -1 while no pair is tracked.
    int finger1 = -1;
    int finger2 = -1;
    Host::Vector2 lastPostion;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

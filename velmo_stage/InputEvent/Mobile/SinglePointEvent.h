#pragma once
// One finger: press, move, release, click, long press and drag. A finger
// left on the screen after the tracked one was lifted starts nothing until
// every finger is up. Double taps are DoubleClickEvent's.

#include "host/input/Input.h"
#include "host/core/Vector2.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API SinglePointEvent : public IInputEvent {
public:
    enum class PointState { Free = 0, Down = 1, WaitingReset = 2 };

    // Offered to game code; the recogniser does not consult it.
    static inline float DragStartTime = 0.1f;
    // Distance from the press point at which a drag starts (screen dpi / 20 pixels).
    static inline float DragStartSize = 0;
    static inline float LongPressTime = 0.4f;
    // Computes the values again from the current screen (they are otherwise fixed at first use).
    static void RecomputeTuning();

private:
    static inline bool tuned_ = false;

public:

    SinglePointEvent();

    Sys::Delegate<void(Host::Vector2)> OnPointDown;
    Sys::Delegate<void(Host::Vector2)> OnPointMove;
    Sys::Delegate<void(Host::Vector2)> OnPointUp;
    Sys::Delegate<void(Host::Vector2, Host::Vector2)> OnDragStart;
    Sys::Delegate<void(Host::Vector2)> OnDrag;
    Sys::Delegate<void(Host::Vector2)> OnDragEnd;
    Sys::Delegate<void(Host::Vector2)> OnClick;
    Sys::Delegate<void(Host::Vector2)> OnLongPress;

    void Beat() override;

    PointState state = PointState::Free;
    int fingerId = -1;
    float pressTime = 0;
    Host::Vector2 firstPos;
    Host::Vector2 lastPos;
    bool isDrag = false;
    bool isLongPress = false;

private:
    void onUp(const Host::Touch* touch);
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

#pragma once
// One mouse button: press, move, release, click, double click, long press
// and drag. Thresholds scale with the screen's dots per inch and are fixed
// when the first button recogniser is made.

#include <cstdint>

#include "host/core/Vector2.h"
#include "host/core/Vector3.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mouse {

class VELMO_STAGE_API ButtonEvent : public IInputEvent {
public:
    enum class PointState { Free = 0, Down = 1 };

    // Longest time from one click's release to the next release for a double click.
    static inline std::int64_t DoubleClickTime = 300;
    // The second release must be closer than this (screen dpi / 5 pixels).
    static inline float DoubleClickSize = 0;
    // Distance from the press point at which a drag starts (screen dpi / 20 pixels).
    static inline float DragStartSize = 0;
    // Hold time, in seconds of real time, for a long press.
    static inline float LongPressTime = 0.4f;
    // Computes the values again from the current screen (they are otherwise fixed at first use).
    static void RecomputeTuning();

private:
    static inline bool tuned_ = false;

public:

    explicit ButtonEvent(int button = 0);

    Sys::Delegate<void(Host::Vector2)> OnPointDown;
    Sys::Delegate<void(Host::Vector2)> OnPointMove;
    Sys::Delegate<void(Host::Vector2)> OnPointUp;
    Sys::Delegate<void(Host::Vector2, Host::Vector2)> OnDragStart;
    Sys::Delegate<void(Host::Vector2)> OnDrag;
    Sys::Delegate<void(Host::Vector2)> OnDragEnd;
    Sys::Delegate<void(Host::Vector2)> OnClick;
    Sys::Delegate<void(Host::Vector2)> OnDoubleClick;
    Sys::Delegate<void(Host::Vector2)> OnLongPress;

    void Beat() override;

    int button = 0;
    PointState state = PointState::Free;
    Host::Vector3 firstPos;
    Host::Vector3 lastPos;
    std::int64_t lastClickTime = 0;
    Host::Vector3 lastClickPos;
    float pressTime = 0;
    bool isDrag = false;
    bool isLongPress = false;
};

class VELMO_STAGE_API LeftButtonEvent : public ButtonEvent {
public:
    LeftButtonEvent() : ButtonEvent(0) {}
};

class VELMO_STAGE_API RightButtonEvent : public ButtonEvent {
public:
    RightButtonEvent() : ButtonEvent(1) {}
};

class VELMO_STAGE_API MiddleButtonEvent : public ButtonEvent {
public:
    MiddleButtonEvent() : ButtonEvent(2) {}
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mouse

#pragma once
// One mouse button: press, move, release, click, double click, long press
// and drag. Thresholds scale with the screen's dots per inch and are fixed
// when the first button recogniser is made.

#include <cstdint>

#include "host/core/Vector2.h"
#include "host/core/Vector3.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mouse {

class VELMO_STAGE_API ButtonEvent : public IInputEvent {
public:
    enum class PointState { Free = 0, Down = 1 };

    // The tuning is the run's: each run computes it from its screen at first use.
    struct VELMO_STAGE_API Tuning {
        std::int64_t doubleClickTime = 300;
        float doubleClickSize = 0;
        float dragStartSize = 0;
        float longPressTime = 0.4f;
        Tuning();
        static Tuning& Get();
    };
    struct VELMO_STAGE_API DoubleClickTimeOfRun { static std::int64_t& Get() { return Tuning::Get().doubleClickTime; } };
    struct VELMO_STAGE_API DoubleClickSizeOfRun { static float& Get() { return Tuning::Get().doubleClickSize; } };
    struct VELMO_STAGE_API DragStartSizeOfRun { static float& Get() { return Tuning::Get().dragStartSize; } };
    struct VELMO_STAGE_API LongPressTimeOfRun { static float& Get() { return Tuning::Get().longPressTime; } };
    // Longest time from one click's release to the next release for a double click.
    static inline Core::RunField<DoubleClickTimeOfRun> DoubleClickTime{Core::runField};
    // The second release must be closer than this (screen dpi / 5 pixels).
    static inline Core::RunField<DoubleClickSizeOfRun> DoubleClickSize{Core::runField};
    // Distance from the press point at which a drag starts (screen dpi / 20 pixels).
    static inline Core::RunField<DragStartSizeOfRun> DragStartSize{Core::runField};
    // Hold time, in seconds of real time, for a long press.
    static inline Core::RunField<LongPressTimeOfRun> LongPressTime{Core::runField};
    // Computes the values again from the current screen (they are otherwise fixed at first use in a run).
    static void RecomputeTuning();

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

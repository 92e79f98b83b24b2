#pragma once
// One finger: press, move, release, click, long press and drag. A finger
// left on the screen after the tracked one was lifted starts nothing until
// every finger is up. Double taps are DoubleClickEvent's.

#include <functional>

#include "host/input/Input.h"
#include "host/core/Vector2.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API SinglePointEvent : public IInputEvent {
public:
    enum class PointState { Free = 0, Down = 1, WaitingReset = 2 };

    // The tuning is the run's: each run computes it from its screen at first use.
    struct VELMO_STAGE_API Tuning {
        float dragStartTime = 0.1f;
        float dragStartSize = 0;
        float longPressTime = 0.4f;
        Tuning();
        static Tuning& Get();
    };
    struct VELMO_STAGE_API DragStartTimeOfRun { static float& Get() { return Tuning::Get().dragStartTime; } };
    struct VELMO_STAGE_API DragStartSizeOfRun { static float& Get() { return Tuning::Get().dragStartSize; } };
    struct VELMO_STAGE_API LongPressTimeOfRun { static float& Get() { return Tuning::Get().longPressTime; } };
    // Offered to game code; the recogniser does not consult it.
    static inline Core::RunField<DragStartTimeOfRun> DragStartTime{Core::runField};
    // Distance from the press point at which a drag starts (screen dpi / 20 pixels).
    static inline Core::RunField<DragStartSizeOfRun> DragStartSize{Core::runField};
    static inline Core::RunField<LongPressTimeOfRun> LongPressTime{Core::runField};
    // Computes the values again from the current screen (they are otherwise fixed at first use in a run).
    static void RecomputeTuning();

    SinglePointEvent();

    // Told of each touch that comes down while the recogniser waits for every
    // finger to lift, and so is ignored (velmo-client --trace-input shows them).
    static inline std::function<void(const Host::Touch&)> OnIgnoredTouch;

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

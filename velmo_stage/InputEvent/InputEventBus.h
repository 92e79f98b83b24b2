#pragma once
// Routes the input messages to the scene: asks the event system what lies
// under the pointer, prefers the front-most user-interface element over world
// objects, and calls the InputEventHandler found on the hit node or on one of
// its ancestors. It holds the handler that took the press (PointTarget) and
// the one that took the drag (DragTarget), which then get the moves and the
// release. Main thread only.

#include <memory>

#include "host/scene/SceneNode.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/InputEvent/InputEventHandler.h"

namespace Tech::Velmo::Stage::InputEvent {

class VELMO_STAGE_API InputEventBus {
public:
    InputEventBus() = delete;

    using Limiter = Sys::Delegate<bool(Host::SceneNode*)>;
    using Executer = bool (*)(InputEventHandler& handler, Msg::MsgData* data);

    // When set, a handler whose node fails the limiter is skipped for that kind
    // of event (its ancestors are still tried).
    // Each run starts with none.
    struct VELMO_STAGE_API PointDownOfRun { static Limiter& Get(); };
    struct VELMO_STAGE_API ClickOfRun { static Limiter& Get(); };
    struct VELMO_STAGE_API DoubleClickOfRun { static Limiter& Get(); };
    struct VELMO_STAGE_API DragOfRun { static Limiter& Get(); };
    struct VELMO_STAGE_API LongPressOfRun { static Limiter& Get(); };
    static inline Core::RunField<PointDownOfRun> PointDownLimiter{Core::runField};
    static inline Core::RunField<ClickOfRun> ClickLimiter{Core::runField};
    static inline Core::RunField<DoubleClickOfRun> DoubleClickLimiter{Core::runField};
    static inline Core::RunField<DragOfRun> DragLimiter{Core::runField};
    static inline Core::RunField<LongPressOfRun> LongPressLimiter{Core::runField};

    // The last press and drag-start messages routed.
    static Msg::MsgData& LastPointMsg();
    static Msg::MsgData& LastDragMsg();

    // While false the bus ignores every message; turning it off drops the
    // targets without a release.
    static bool Active();
    static void Active(bool value);
    // Whether the last routing hit a user-interface element / anything.
    static bool IsTouchOnUI();
    static bool IsTouchOnAny();

    static std::shared_ptr<InputEventHandler> PointTarget();
    // Replacing the target first gives the old one a release with LastPointMsg.
    static void PointTarget(std::shared_ptr<InputEventHandler> value);
    static std::shared_ptr<InputEventHandler> DragTarget();
    // Replacing the target first gives the old one a drag end with LastDragMsg.
    static void DragTarget(std::shared_ptr<InputEventHandler> value);

    // Makes sure the bus listens to the input messages.
    static void SetUp();
    static void Reset();
    static void RegisterHandler(InputEventHandler* handler);

    // The handler that took the event, or null.
    static std::shared_ptr<InputEventHandler> ExecuteInputEvent(Msg::MsgData* data, Executer executer, const Limiter& limiter);

};

}  // namespace Tech::Velmo::Stage::InputEvent

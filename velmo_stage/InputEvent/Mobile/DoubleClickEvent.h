#pragma once
// A double tap: one report per double tap, on the first frame that shows a
// touch with a tap count of 2, at that touch's raw position.

#include "host/core/Vector2.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API DoubleClickEvent : public IInputEvent {
public:
    Sys::Delegate<void(Host::Vector2)> OnDoubleClick;
    void Beat() override;
    int activeFinger = -1;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

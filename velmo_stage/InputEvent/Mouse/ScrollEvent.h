#pragma once
// The mouse wheel: reports the vertical delta of each frame in which it turned.

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mouse {

class VELMO_STAGE_API ScrollEvent : public IInputEvent {
public:
    Sys::Delegate<void(float)> OnScroll;
    void Beat() override;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mouse

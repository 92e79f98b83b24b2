#pragma once
// A gesture recogniser: reads the engine's input state once per frame.

#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::InputEvent {

class VELMO_STAGE_API IInputEvent : public Sys::Object {
public:
    // Called once per frame, in the pre-frame beat.
    virtual void Beat() = 0;
};

}  // namespace Tech::Velmo::Stage::InputEvent

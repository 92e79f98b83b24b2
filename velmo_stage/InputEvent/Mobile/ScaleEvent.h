#pragma once
// A pinch: the change of the distance between two fingers, positive when they spread.

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API ScaleEvent : public IInputEvent {
public:
    Sys::Delegate<void(float)> OnScale;
    void Beat() override;
    int finger1 = -1;
    int finger2 = -1;
    float len = 0;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

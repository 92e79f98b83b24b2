#pragma once
// The number of fingers on the screen: reported when it goes up.

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Mobile {

class VELMO_STAGE_API MultiPointActiveEvent : public IInputEvent {
public:
    MultiPointActiveEvent() = default;
    explicit MultiPointActiveEvent(int count_) : count(count_) {}

    Sys::Delegate<void(int)> OnMultiPointChange;
    void Beat() override;
    int count = 0;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

/*
 * Looks through the frame's touches for a tap count of 2 and latches that finger, so a double tap
 * that stays listed over several beats is reported once.
 */
#include "velmo_stage/InputEvent/Mobile/DoubleClickEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mobile::DoubleClickEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mobile {

void DoubleClickEvent::Beat() {
    const auto touches = Host::Input::Touches();
    // While the latched finger still shows a tap count of 2, another finger's double tap is not
    // reported either.
    if (activeFinger >= 0) {
        for (const auto& t : touches)
            if (t.fingerId == activeFinger && t.tapCount == 2) return;
        activeFinger = -1;
    }
    for (const auto& t : touches)
        if (t.tapCount == 2) {
            activeFinger = t.fingerId;
            if (OnDoubleClick) OnDoubleClick(t.rawPosition);
            return;
        }
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

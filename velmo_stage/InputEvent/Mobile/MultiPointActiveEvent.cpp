/*
 * Compares the touch count with the one stored at an earlier beat and reports only a rise; a fall
 * is stored silently, so 2, 1, 2 reports the second 2 again.
 */
#include "velmo_stage/InputEvent/Mobile/MultiPointActiveEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mobile::MultiPointActiveEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mobile {

void MultiPointActiveEvent::Beat() {
    const int now = Host::Input::TouchCount();
    if (now == count) return;
    const bool up = now > count;
    count = now;
    if (up && OnMultiPointChange) OnMultiPointChange(now);
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

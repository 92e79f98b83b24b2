/*
 * Measures the distance between exactly two touches and reports how far it changed since the last
 * beat with the same pair.
 */
#include "velmo_stage/InputEvent/Mobile/ScaleEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mobile::ScaleEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mobile {

void ScaleEvent::Beat() {
    const auto touches = Host::Input::Touches();
    if (touches.size() == 2) {
        const float d = Host::Vector2::Distance(touches[0].position, touches[1].position);
        if (touches[0].fingerId == finger1 && touches[1].fingerId == finger2) {
            if (d - len == 0) return;
            const float old = len;
            len = d;
            if (OnScale) OnScale(d - old);
            return;
        }
        // A new pair, or the same two in swapped order, only sets the baseline: a first distance
        // of 100 reports nothing, then 120 reports 20.
        finger1 = touches[0].fingerId;
        finger2 = touches[1].fingerId;
        len = d;
        return;
    }
    // Keeps a later pinch with the same ids from being measured against the old distance.
    if (finger2 >= 0) finger1 = finger2 = -1;
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

/*
 * Reads the host's scroll delta on each beat and passes its y part to OnScroll; a zero delta makes
 * no call.
 */
#include "velmo_stage/InputEvent/Mouse/ScrollEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mouse::ScrollEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mouse {

void ScrollEvent::Beat() {
    const float delta = Host::Input::MouseScrollDelta().y;
    if (delta != 0 && OnScroll) OnScroll(delta);
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mouse

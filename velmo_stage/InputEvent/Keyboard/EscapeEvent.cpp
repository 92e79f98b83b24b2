/*
 * Calls OnEscape from the beat in which the host reports the escape key going down; with no
 * handler set, the press is dropped.
 */
#include "velmo_stage/InputEvent/Keyboard/EscapeEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Keyboard::EscapeEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Keyboard {

void EscapeEvent::Beat() {
    if (Host::Input::GetKeyDown(Host::KeyCode::Escape) && OnEscape) OnEscape();
}

}  // namespace Tech::Velmo::Stage::InputEvent::Keyboard

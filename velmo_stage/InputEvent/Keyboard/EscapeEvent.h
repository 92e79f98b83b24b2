#pragma once
// The escape key, which is the back key on phones.

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent::Keyboard {

class VELMO_STAGE_API EscapeEvent : public IInputEvent {
public:
    Sys::Delegate<void()> OnEscape;
    void Beat() override;
};

}  // namespace Tech::Velmo::Stage::InputEvent::Keyboard

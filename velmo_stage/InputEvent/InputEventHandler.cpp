/*
 * Registers the handler as a host component and has each one, on starting, ensure the bus is
 * listening.
 */
#include "velmo_stage/InputEvent/InputEventHandler.h"

#include "host/core/ComponentRegistry.h"
#include "velmo_stage/InputEvent/InputEventBus.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Stage::InputEvent::InputEventHandler)

namespace Tech::Velmo::Stage::InputEvent {

void InputEventHandler::Start() {
    InputEventBus::SetUp();
}

}  // namespace Tech::Velmo::Stage::InputEvent

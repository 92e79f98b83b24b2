/*
 * Registers TouchEventCom as a host component; its members are defined inline.
 */
#include "velmo_stage/InputEvent/TouchEventCom.h"

#include "host/core/ComponentRegistry.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Stage::InputEvent::TouchEventCom)

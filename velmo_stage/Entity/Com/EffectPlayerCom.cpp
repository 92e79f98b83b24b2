/*
 * Registers the marker class with the type registry, naming no base.
 */
#include "velmo_stage/Entity/Com/EffectPlayerCom.h"

#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::EffectPlayerCom)

#pragma once

#include "velmo_stage/Export.h"
// EffectPlayerCom: a marker class for effect players; it holds nothing.

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API EffectPlayerCom {
public:
    EffectPlayerCom() = default;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

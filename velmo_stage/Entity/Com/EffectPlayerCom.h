#pragma once
// EffectPlayerCom: a marker class for effect players; it holds nothing.

namespace Tech::Velmo::Stage::Entity::Com {

class EffectPlayerCom {
public:
    EffectPlayerCom() = default;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

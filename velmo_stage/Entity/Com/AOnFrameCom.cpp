/*
 * Maps the active state straight onto frame-bus membership, with no flag of its own that could
 * disagree with the bus.
 */
#include "velmo_stage/Entity/Com/AOnFrameCom.h"

#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Frames/FrameBus.h"

namespace Tech::Velmo::Stage::Entity::Com {

bool AOnFrameCom::Active() const {
    return Frames::FrameBus::Exist(static_cast<const Frames::IOnFrame*>(this));
}

void AOnFrameCom::Active(bool value) {
    if (value) {
        // Shares ownership with the component but points at its IOnFrame base, the same address
        // that Exist and Remove pass.
        if (auto self = weak_from_this().lock())
            Frames::FrameBus::Add(
                std::shared_ptr<Frames::IOnFrame>(self, static_cast<Frames::IOnFrame*>(this)), false);
    } else {
        Frames::FrameBus::Remove(static_cast<const Frames::IOnFrame*>(this));
    }
}

}  // namespace Tech::Velmo::Stage::Entity::Com

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Entity::Com::AOnFrameCom, Tech::Velmo::Stage::Entity::Com::AEntityCom,
                    Tech::Velmo::Stage::Frames::IOnFrame)

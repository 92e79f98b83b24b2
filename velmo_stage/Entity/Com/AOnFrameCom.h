#pragma once
// AOnFrameCom: base of components called every frame by the frame bus while
// Active. OnFrame's result is the frame-bus delay: seconds until the next
// call, 0 for the next frame, negative to stop.

#include "velmo_stage/Entity/Com/AEntityCom.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API AOnFrameCom : public AEntityCom, public Frames::IOnFrame {
public:
    // Whether the frame bus has this component (FrameBus::Exist).
    bool Active() const;
    // True registers it strongly on the frame bus, false unregisters it. The
    // component must be owned by a std::shared_ptr to be registered.
    void Active(bool value);

    float OnFrame() override = 0;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

#pragma once
// Four empty touch slots for game code; the component's frame step does nothing.

#include <array>

#include "host/core/Component.h"
#include "host/core/Vector2.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::InputEvent {

struct VELMO_STAGE_API TouchSolt {
    bool active = false;
    int id = 0;
    Host::Vector2 pos;
};

class VELMO_STAGE_API TouchEventCom : public Host::Component {
public:
    static constexpr int SoltSize = 4;
    std::array<TouchSolt, SoltSize> solts{};

protected:
    void Update() override {}
};

}  // namespace Tech::Velmo::Stage::InputEvent

#pragma once
// Four empty touch slots for game code; the component's frame step does nothing.

#include <array>

#include "host/Component.h"
#include "host/Vector2.h"

namespace Tech::Velmo::Stage::InputEvent {

struct TouchSolt {
    bool active = false;
    int id = 0;
    Host::Vector2 pos;
};

class TouchEventCom : public Host::Component {
public:
    static constexpr int SoltSize = 4;
    std::array<TouchSolt, SoltSize> solts{};

protected:
    void Update() override {}
};

}  // namespace Tech::Velmo::Stage::InputEvent

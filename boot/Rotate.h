#pragma once
// Turns its node about the vertical axis, 100 degrees per second of game
// time, keeping the other two angles it had on its first frame.

#include "host/core/Component.h"
#include "host/core/Vector3.h"

#include "boot/Export.h"

class VELMO_BOOT_API Rotate : public Tech::Velmo::Host::Component {
public:
    static constexpr float DegreesPerSecond = 100.0f;

protected:
    void Update() override;

private:
    bool first_ = true;
    Tech::Velmo::Host::Vector3 initial_;
};

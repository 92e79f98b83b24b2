#pragma once
// The user interface's event dispatcher: the component that routes pointer
// input to the interface. One is current at a time (the latest enabled);
// StandaloneInputModule feeds it mouse, touch and key input.

#include <memory>

#include "host/Component.h"

namespace Tech::Velmo::Host {

class EventSystem : public Component {
public:
    // The current dispatcher, or null.
    static std::shared_ptr<EventSystem> Current();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

class StandaloneInputModule : public Component {};

}  // namespace Tech::Velmo::Host

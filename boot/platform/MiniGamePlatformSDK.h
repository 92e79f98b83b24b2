#pragma once
// The mini-game hosts' platform; every request is the base behaviour.

#include "boot/platform/PlatformSDK.h"

class MiniGamePlatformSDK : public PlatformSDK {
public:
    MiniGamePlatformSDK() = default;
};

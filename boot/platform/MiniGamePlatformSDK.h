#pragma once
// The mini-game hosts' platform; every request is the base behaviour.

#include "boot/Export.h"
#include "boot/platform/PlatformSDK.h"

class VELMO_BOOT_API MiniGamePlatformSDK : public PlatformSDK {
public:
    MiniGamePlatformSDK() = default;
};

#pragma once
// The iOS publisher platform. Its results arrive through the iOS callback
// receiver; every request here is the base behaviour.

#include "boot/platform/PlatformSDK.h"

class IOSZorvPlatformSDK : public PlatformSDK {
public:
    IOSZorvPlatformSDK() = default;
};

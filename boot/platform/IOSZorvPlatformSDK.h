#pragma once
// The iOS publisher platform. Its results arrive through the iOS callback
// receiver; every request here is the base behaviour.

#include "boot/Export.h"
#include "boot/platform/PlatformSDK.h"

class VELMO_BOOT_API IOSZorvPlatformSDK : public PlatformSDK {
public:
    IOSZorvPlatformSDK() = default;
};

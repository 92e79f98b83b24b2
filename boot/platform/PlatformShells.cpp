// Registers the empty platform implementations by name for PlatformManager.
#include "boot/platform/IOSZorvPlatformSDK.h"
#include "boot/platform/MiniGamePlatformSDK.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(IOSZorvPlatformSDK, PlatformSDK)
VELMO_REGISTER_TYPE(MiniGamePlatformSDK, PlatformSDK)

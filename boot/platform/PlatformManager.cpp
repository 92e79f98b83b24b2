/*
 * Turns the channel tests into a platform class, either as a name or as one shared object. Both
 * functions test in the same order and end with the debug class, so a new platform has to be added
 * to both.
 */
#include "boot/platform/PlatformManager.h"

#include "boot/PlatformUtil.h"
#include "boot/platform/AndroidZorvPlatformSDK.h"
#include "boot/platform/DebugPlatformSDK.h"
#include "boot/platform/IOSZorvPlatformSDK.h"
#include "boot/platform/MiniGamePlatformSDK.h"

const char* PlatformManager::ImplementationName() {
    if (PlatformUtil::IsAndroidZorvPlatform()) return "AndroidZorvPlatformSDK";
    if (PlatformUtil::IsIOSZorvPlatform()) return "IOSZorvPlatformSDK";
    if (PlatformUtil::IsMiniGamePlatform()) return "MiniGamePlatformSDK";
    return "DebugPlatformSDK";
}

std::shared_ptr<::PlatformSDK> PlatformManager::PlatformSDK() {
    // A later channel change leaves this object in place until Reset, while ImplementationName
    // follows the change.
    if (platformSDK) return platformSDK;
    if (PlatformUtil::IsAndroidZorvPlatform()) platformSDK = std::make_shared<AndroidZorvPlatformSDK>();
    else if (PlatformUtil::IsIOSZorvPlatform()) platformSDK = std::make_shared<IOSZorvPlatformSDK>();
    else if (PlatformUtil::IsMiniGamePlatform()) platformSDK = std::make_shared<MiniGamePlatformSDK>();
    else platformSDK = std::make_shared<DebugPlatformSDK>();
    return platformSDK;
}

/*
 * Tests the channel in a fixed order, Android, iOS, then mini-game, and falls back to the debug
 * implementation when none matches. The chosen object is stored in the current run context, and
 * later calls in that run return it without testing again.
 */
#include "boot/platform/PlatformManager.h"

#include "boot/PlatformUtil.h"
#include "boot/platform/AndroidZorvPlatformSDK.h"
#include "boot/platform/DebugPlatformSDK.h"
#include "boot/platform/IOSZorvPlatformSDK.h"
#include "boot/platform/MiniGamePlatformSDK.h"
#include "velmo_lite/Sys/RunContext.h"

// Makes the same tests in the same order as PlatformSDK() but creates nothing, so a new platform
// has to be added to both.
const char* PlatformManager::ImplementationName() {
    if (PlatformUtil::IsAndroidZorvPlatform()) return "AndroidZorvPlatformSDK";
    if (PlatformUtil::IsIOSZorvPlatform()) return "IOSZorvPlatformSDK";
    if (PlatformUtil::IsMiniGamePlatform()) return "MiniGamePlatformSDK";
    return "DebugPlatformSDK";
}

namespace {
struct Chosen {
    std::shared_ptr<::PlatformSDK> sdk;
};
}  // namespace

std::shared_ptr<::PlatformSDK> PlatformManager::PlatformSDK() {
    auto& platformSDK = Tech::Velmo::Sys::RunContext::Current().Get<Chosen>().sdk;
    if (platformSDK) return platformSDK;
    if (PlatformUtil::IsAndroidZorvPlatform()) platformSDK = std::make_shared<AndroidZorvPlatformSDK>();
    else if (PlatformUtil::IsIOSZorvPlatform()) platformSDK = std::make_shared<IOSZorvPlatformSDK>();
    else if (PlatformUtil::IsMiniGamePlatform()) platformSDK = std::make_shared<MiniGamePlatformSDK>();
    else platformSDK = std::make_shared<DebugPlatformSDK>();
    return platformSDK;
}

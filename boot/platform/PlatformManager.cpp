#include "boot/platform/PlatformManager.h"

#include "boot/LogHelper.h"
#include "boot/PlatformUtil.h"
#include "boot/platform/DebugPlatformSDK.h"
#include "velmo_lite/Sys/Type.h"

const char* PlatformManager::ImplementationName() {
    if (PlatformUtil::IsAndroidZorvPlatform()) return "AndroidZorvPlatformSDK";
    if (PlatformUtil::IsIOSZorvPlatform()) return "IOSZorvPlatformSDK";
    if (PlatformUtil::IsMiniGamePlatform()) return "MiniGamePlatformSDK";
    return "DebugPlatformSDK";
}

std::shared_ptr<::PlatformSDK> PlatformManager::PlatformSDK() {
    if (platformSDK) return platformSDK;
    const char* name = ImplementationName();
    const auto* type = Tech::Velmo::Sys::TypeRegistry::Find(name);
    if (type) {
        try {
            platformSDK = type->CreateAs<::PlatformSDK>();
        } catch (...) {
            LogHelper::LogError("PlatformManager", std::string("Cannot create ") + name, std::current_exception());
        }
    }
    if (!platformSDK) {
        // A build without that platform's bridge still gets a working SDK.
        LogHelper::LogError("PlatformManager", std::string("No platform implementation ") + name + ", using DebugPlatformSDK");
        platformSDK = std::make_shared<DebugPlatformSDK>();
    }
    return platformSDK;
}

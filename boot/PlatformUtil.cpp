/*
 * Works out the distribution channel from two cached strings, the config text and the device
 * family. LoadPlatformConfig must run before the channel queries: until then the config is empty,
 * no prefix matches and GetChannel answers "debug". The family needs no such step, as
 * GetPlatformName fills its cache on first use.
 */
#include "boot/PlatformUtil.h"

#include "boot/BootEnvironment.h"
#include "boot/FileManager.h"

#ifndef VELMO_STORE_URL
#define VELMO_STORE_URL ""
#endif

const std::string PlatformUtil::StoreUrl = VELMO_STORE_URL;

void PlatformUtil::LoadPlatformConfig() {
    auto fm = FileManager::Instance();
    // Without a FileManager the config becomes empty, which later reads as the debug channel.
    std::string text = fm ? fm->ReadAllText(ConfigFileName) : std::string();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    platformConfig = std::move(text);
}

const std::string& PlatformUtil::PlatformConfig() { return platformConfig; }

std::string PlatformUtil::GetPlatformName() {
    if (platformName.empty()) {
        switch (BootEnvironment::CurrentPlayer()) {
            case BootEnvironment::Player::IPhone: platformName = PlatformIOS; break;
            case BootEnvironment::Player::WebGL: platformName = PlatformWebGL; break;
            // Any player value other than the two above counts as Android.
            default: platformName = PlatformAndroid; break;
        }
    }
    return platformName;
}

std::string PlatformUtil::GetChannel() {
    // A prefix counts only on its own device family: "android_zorv_01" is returned whole on
    // Android, while the same text on iOS gives "debug".
    if (IsAndroidZorvPlatform() || IsIOSZorvPlatform() || IsMiniGamePlatform()) return platformConfig;
    return "debug";
}

bool PlatformUtil::IsAndroidZorvPlatform() { return platformConfig.starts_with("android_zorv") && GetPlatformName() == PlatformAndroid; }
bool PlatformUtil::IsIOSZorvPlatform() { return platformConfig.starts_with("ios_zorv") && GetPlatformName() == PlatformIOS; }
bool PlatformUtil::IsWeixinPlatform() { return platformConfig.starts_with("weixin") && GetPlatformName() == PlatformWebGL; }
bool PlatformUtil::IsDouyinPlatform() { return platformConfig.starts_with("douyin") && GetPlatformName() == PlatformWebGL; }
bool PlatformUtil::IsMiniGamePlatform() { return IsWeixinPlatform() || IsDouyinPlatform(); }
bool PlatformUtil::IsDebugPlatform() { return GetChannel() == "debug"; }

void PlatformUtil::Reset() {
    platformConfig.clear();
    platformName.clear();
}

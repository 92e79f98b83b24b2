#pragma once
// The device family and the distribution channel. The channel comes from the
// one-line file "platform_config"; its prefix picks the publisher SDK on
// Android or iOS, a mini-game host, or else the debug channel.

#include <string>

#include "boot/BootEnvironment.h"
#include "boot/Export.h"

class VELMO_BOOT_API PlatformUtil {
public:
    static constexpr const char* PlatformAndroid = BootEnvironment::PlatformAndroid;
    static constexpr const char* PlatformIOS = BootEnvironment::PlatformIOS;
    static constexpr const char* PlatformWebGL = BootEnvironment::PlatformWebGL;
    static constexpr const char* ConfigFileName = "platform_config";
    // The client's page in the Android application store (a build setting).
    static const std::string StoreUrl;

    // Reads "platform_config" through FileManager (creating it) and keeps it
    // without its trailing "\r" and "\n" characters, for the run.
    static void LoadPlatformConfig();
    static const std::string& PlatformConfig();

    // "iOS", "WebGL" or "Android"; computed once in a run.
    static std::string GetPlatformName();
    static std::string GetChannel();

    static bool IsAndroidZorvPlatform();
    static bool IsIOSZorvPlatform();
    static bool IsWeixinPlatform();
    static bool IsDouyinPlatform();
    static bool IsMiniGamePlatform();
    static bool IsDebugPlatform();
    static bool IsAndroidMiniGamePlatform() { return false; }
    static bool IsIOSMiniGamePlatform() { return false; }

    // Forgets the loaded channel and the cached platform name (tests, tools).
    static void Reset();
};

#include "boot/PlatformUtil.h"

#include "boot/BootEnvironment.h"
#include "boot/FileManager.h"
#include "velmo_lite/Sys/RunContext.h"

#ifndef VELMO_STORE_URL
#define VELMO_STORE_URL ""
#endif

const std::string PlatformUtil::StoreUrl = VELMO_STORE_URL;

namespace {
struct PlatformState {
    std::string platformConfig;
    std::string platformName;
};
// The run's (the standalone context's without an engine: tools, tests).
PlatformState& state() {
    return Tech::Velmo::Sys::RunContext::Current().Get<PlatformState>();
}
}  // namespace

void PlatformUtil::LoadPlatformConfig() {
    auto fm = FileManager::Instance();
    std::string text = fm ? fm->ReadAllText(ConfigFileName) : std::string();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    state().platformConfig = std::move(text);
}

const std::string& PlatformUtil::PlatformConfig() { return state().platformConfig; }

std::string PlatformUtil::GetPlatformName() {
    auto& name = state().platformName;
    if (name.empty()) name = BootEnvironment::PlatformName();
    return name;
}

std::string PlatformUtil::GetChannel() {
    if (IsAndroidZorvPlatform() || IsIOSZorvPlatform() || IsMiniGamePlatform()) return state().platformConfig;
    return "debug";
}

bool PlatformUtil::IsAndroidZorvPlatform() { return state().platformConfig.starts_with("android_zorv") && GetPlatformName() == PlatformAndroid; }
bool PlatformUtil::IsIOSZorvPlatform() { return state().platformConfig.starts_with("ios_zorv") && GetPlatformName() == PlatformIOS; }
bool PlatformUtil::IsWeixinPlatform() { return state().platformConfig.starts_with("weixin") && GetPlatformName() == PlatformWebGL; }
bool PlatformUtil::IsDouyinPlatform() { return state().platformConfig.starts_with("douyin") && GetPlatformName() == PlatformWebGL; }
bool PlatformUtil::IsMiniGamePlatform() { return IsWeixinPlatform() || IsDouyinPlatform(); }
bool PlatformUtil::IsDebugPlatform() { return GetChannel() == "debug"; }

void PlatformUtil::Reset() {
    state() = PlatformState{};
}

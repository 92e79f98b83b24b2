/*
 * Answers each account request with success from inside the call, so a given callback has already
 * run when the request returns. Names, passwords and social types are ignored, and an empty
 * callback is skipped. The two page requests work differently: they hand an address to the system
 * shell and report nothing back.
 */
#include "boot/platform/DebugPlatformSDK.h"

#include "boot/PlatformUtil.h"
#include "host/core/SystemShell.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(DebugPlatformSDK, PlatformSDK)

#ifdef VELMO_RATE_PAGE_URL
const std::string DebugPlatformSDK::RatePageUrl = VELMO_RATE_PAGE_URL;
#else
const std::string DebugPlatformSDK::RatePageUrl = PlatformUtil::StoreUrl;
#endif

void DebugPlatformSDK::SDKLogin(String3Callback onLogin) {
    if (onLogin) onLogin("success", "", "");
}

void DebugPlatformSDK::SDKLoginBySocial(const std::string& /*type*/, String3Callback onLoginBySocial) {
    if (onLoginBySocial) onLoginBySocial("success", "", "");
}

void DebugPlatformSDK::SDKLoginByZorv(const std::string& /*username*/, const std::string& /*pwd*/, String3Callback onLogin) {
    if (onLogin) onLogin("success", "", "");
}

void DebugPlatformSDK::SDKLogout(BoolCallback onLogout) {
    if (onLogout) onLogout(true);
}

void DebugPlatformSDK::CheckBindFacebook(BoolCallback onResult) {
    if (onResult) onResult(true);
}

// The conflict flag changes nothing here: true and false both give "success" with an empty second
// string.
void DebugPlatformSDK::BindBySocial(const std::string& /*type*/, String2Callback onResult, bool /*conflict*/) {
    if (onResult) onResult("success", "");
}

void DebugPlatformSDK::GotoRatePage() { Tech::Velmo::Host::SystemShell::OpenURL(RatePageUrl); }

void DebugPlatformSDK::OpenURL(const std::string& url) { Tech::Velmo::Host::SystemShell::OpenURL(url); }

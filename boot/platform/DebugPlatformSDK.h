#pragma once
// The platform for development builds and for any channel that names no
// platform: account operations succeed at once, on the calling thread.

#include "boot/Export.h"
#include "boot/platform/PlatformSDK.h"

class VELMO_BOOT_API DebugPlatformSDK : public PlatformSDK {
public:
    using PlatformSDK::Share;
    using PlatformSDK::ShareLink;

    DebugPlatformSDK() = default;

    void SDKLogin(String3Callback onLogin = nullptr) override;
    void SDKLoginBySocial(const std::string& type, String3Callback onLoginBySocial = nullptr) override;
    void SDKLoginByZorv(const std::string& username, const std::string& pwd, String3Callback onLogin = nullptr) override;
    void SDKLogout(BoolCallback onLogout = nullptr) override;
    void CheckBindFacebook(BoolCallback onResult = nullptr) override;
    void BindBySocial(const std::string& type, String2Callback onResult = nullptr, bool conflict = false) override;
    void GotoRatePage() override;
    void OpenURL(const std::string& url) override;

    // The store page GotoRatePage opens (a build setting).
    static const std::string RatePageUrl;
};

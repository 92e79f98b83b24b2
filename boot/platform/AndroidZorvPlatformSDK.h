#pragma once
// The Android publisher platform: each request calls the plug-in by method
// name through the platform object bridge and registers its handler under the
// answer's name on the callback proxy; the answers come back on the main
// thread. Init (at boot) must run before any other request. A failure of a
// plug-in call reaches the caller, except in Share, ShareLink and
// AdjustPurchaseEvent, which log it.

#include <memory>
#include <string>

#include "boot/Export.h"
#include "boot/platform/AndroidZorvPlatformCallback.h"
#include "boot/platform/PlatformSDK.h"
#include "host/platform/AndroidBridge.h"

class VELMO_BOOT_API AndroidZorvPlatformSDK : public PlatformSDK {
public:
    using PlatformSDK::Share;
    using PlatformSDK::ShareLink;

    // Build settings: the plug-in's entry class, its callback interface, and
    // the store link (in the store's own scheme) that GotoRatePage opens.
    static const std::string PluginClassName;
    static const std::string CallbackInterfaceName;
    static const std::string RateLink;

    AndroidZorvPlatformSDK() = default;

    // The plug-in's bridge object, from its entry class's "getInstance" on first use.
    const std::shared_ptr<Tech::Velmo::Host::AndroidObject>& ActivityInstance();
    // The callback proxy; null until Init.
    const std::shared_ptr<AndroidZorvPlatformCallback>& Callback() const { return callback; }
    bool IsSDKInited() const { return isSDKInited; }

    void Init() override;
    void SDKInit(int langEnum, BoolCallback onInit = nullptr) override;
    void SDKLogin(String3Callback onLogin = nullptr) override;
    void SDKLoginBySocial(const std::string& type, String3Callback onLoginBySocial = nullptr) override;
    void SDKLoginByZorv(const std::string& username, const std::string& pwd, String3Callback onLogin = nullptr) override;
    void SDKLogout(BoolCallback onLogout = nullptr) override;
    // Waits for the next login answer (the plug-in reports a switch as a login).
    void SDKSwitchAcount(StringCallback onSwitch = nullptr) override;
    void SDKShowUserCenter() override;
    void SDKRecharge(const std::string& referenceId, const std::string& id, const std::string& serverId,
                     const std::string& type, BoolCallback onRecharge = nullptr) override;
    void SDKQueryPrice(const std::string& itemIds, const std::string& type, StringCallback onResult = nullptr) override;
    void SDKSetLanguage(int langEnum) override;
    void BindEmail() override;
    void BindFacebook(BoolCallback onResult = nullptr) override;
    void BindBySocial(const std::string& type, String2Callback onResult = nullptr, bool conflict = false) override;
    void CheckBindFacebook(BoolCallback onResult = nullptr) override;
    bool Share(const std::string& imagePath, ShareCallback onResult) override;
    bool ShareLink(const std::string& url, ShareCallback onResult) override;
    void AdjustCustomEvent(const std::string& token) override;
    void AdjustPurchaseEvent(int revenueCents, bool isThirdPay = false) override;
    void GetAdjustAdid(StringCallback onResult = nullptr) override;
    void ShowFAQs(std::optional<std::string> jsonParam = std::nullopt) override;
    void ShowConversation(std::optional<std::string> jsonParam = std::nullopt) override;
    void GotoRatePage() override;
    void OpenURL(const std::string& url) override;

private:
    void call(const char* method, const Tech::Velmo::Host::AndroidArgs& args = {});
    AndroidZorvPlatformCallback& requireCallback();
    void loginRequest(const char* logLine, const char* method, const Tech::Velmo::Host::AndroidArgs& args,
                      String3Callback onLogin);
    void reportUnavailable(const char* operation, const ShareCallback& onResult);

    std::shared_ptr<Tech::Velmo::Host::AndroidObject> activityInstance;
    std::shared_ptr<AndroidZorvPlatformCallback> callback;
    bool isSDKInited = false;
};

#pragma once
// The game's one way to the publisher's platform services. Exactly one
// implementation serves the process (PlatformManager picks it). Results come
// back through the callback passed with each request; an empty callback means
// the caller wants no notification. An operation an implementation does not
// override returns at once and never calls back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "boot/Export.h"
#include "boot/ILog.h"

class VELMO_BOOT_API PlatformSDK : public virtual ILog {
public:
    enum class ShareResult : std::int32_t {
        Success = 0,
        Failed = 1,
        Cancelled = 2,
        ResultUnavailable = 3,
    };

    using BoolCallback = std::function<void(bool)>;
    using StringCallback = std::function<void(const std::string&)>;
    using String2Callback = std::function<void(const std::string&, const std::string&)>;
    using String3Callback = std::function<void(const std::string&, const std::string&, const std::string&)>;
    using BoolStringCallback = std::function<void(bool, const std::string&)>;
    using ShareCallback = std::function<void(ShareResult)>;

    ~PlatformSDK() override = default;

    virtual void Init() {}
    virtual void SDKInit(int /*langEnum*/, BoolCallback /*onInit*/ = nullptr) {}
    virtual void SDKLogin(String3Callback /*onLogin*/ = nullptr) {}
    virtual void SDKLoginBySocial(const std::string& /*type*/, String3Callback /*onLoginBySocial*/ = nullptr) {}
    virtual void SDKLoginByZorv(const std::string& /*username*/, const std::string& /*pwd*/, String3Callback /*onLogin*/ = nullptr) {}
    virtual void SDKLogout(BoolCallback /*onLogout*/ = nullptr) {}
    virtual void SDKSwitchAcount(StringCallback /*onSwitch*/ = nullptr) {}
    virtual void SDKShowUserCenter() {}
    virtual void SDKRecharge(const std::string& /*referenceId*/, const std::string& /*id*/, const std::string& /*serverId*/,
                             const std::string& /*type*/, BoolCallback /*onRecharge*/ = nullptr) {}
    virtual void SDKQueryPrice(const std::string& /*itemIds*/, const std::string& /*type*/, StringCallback /*onResult*/ = nullptr) {}
    virtual void SDKSetLanguage(int /*langEnum*/) {}
    virtual void BindEmail() {}
    virtual void BindFacebook(BoolCallback /*onResult*/ = nullptr) {}
    virtual void BindBySocial(const std::string& /*type*/, String2Callback /*onResult*/ = nullptr, bool /*conflict*/ = false) {}
    virtual void CheckBindFacebook(BoolCallback /*onResult*/ = nullptr) {}
    virtual void CheckBindSocialStatus(BoolStringCallback /*onResult*/ = nullptr) {}
    // The short forms dispatch to the long ones, so overriding those serves both.
    virtual void Share(const std::string& imagePath) { Share(imagePath, nullptr); }
    // True: handed to the platform; false: refused, and no callback follows.
    virtual bool Share(const std::string& /*imagePath*/, ShareCallback /*onResult*/) { return false; }
    virtual bool ShareLink(const std::string& url) { return ShareLink(url, nullptr); }
    virtual bool ShareLink(const std::string& /*url*/, ShareCallback /*onResult*/) { return false; }
    virtual void AdjustSDKInit() {}
    virtual void AdjustCustomEvent(const std::string& /*token*/) {}
    virtual void AdjustPurchaseEvent(int /*revenueCents*/, bool /*isThirdPay*/ = false) {}
    virtual void GetAdjustAdid(StringCallback /*onResult*/ = nullptr) {}
    virtual void ShowFAQs(std::optional<std::string> /*jsonParam*/ = std::nullopt) {}
    virtual void ShowConversation(std::optional<std::string> /*jsonParam*/ = std::nullopt) {}
    virtual void GotoRatePage() {}
    virtual void OpenURL(const std::string& /*url*/) {}

    // A share link in canonical form: trimmed, absolute, http or https, with a
    // host. On false `normalizedUrl` holds the trimmed text ("" when absent). Never throws.
    static bool TryNormalizeShareLink(std::optional<std::string_view> url, std::string& normalizedUrl);

    // `text` without leading and trailing white space (ASCII and the Unicode spaces).
    static std::string_view TrimWhiteSpace(std::string_view text);

    // "Success", "Failed", "Cancelled", "ResultUnavailable".
    static std::string_view ToString(ShareResult result);

protected:
    PlatformSDK() = default;
};

#include "boot/platform/AndroidZorvPlatformSDK.h"

#include <fmt/format.h>

#include <stdexcept>

#include "boot/LogExtension.h"
#include "boot/LogHelper.h"
#include "host/core/PlayerPrefs.h"
#include "host/core/SystemShell.h"
#include "host/web/Uri.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

#ifndef VELMO_ZORV_PLUGIN_CLASS
// Used only if the build has not defined the macro already; an override must be a string literal,
// since it initialises a std::string below. The same holds for the next two settings.
#define VELMO_ZORV_PLUGIN_CLASS "tech.velmo.zorv.ZorvPlugin"
#endif
#ifndef VELMO_ZORV_CALLBACK_INTERFACE
#define VELMO_ZORV_CALLBACK_INTERFACE "tech.velmo.zorv.IZorvCallback"
#endif
#ifndef VELMO_ANDROID_RATE_LINK
#define VELMO_ANDROID_RATE_LINK "market://details?id=tech.velmo.game"
#endif

VELMO_REGISTER_TYPE(AndroidZorvPlatformSDK, PlatformSDK)

using Tech::Velmo::Host::AndroidArgs;
using Tech::Velmo::Host::AndroidValue;
using Handler2 = AndroidZorvPlatformCallback::Handler2;
using Handler3 = AndroidZorvPlatformCallback::Handler3;

// These strings are filled during static initialisation, so initialisers in other source files
// cannot count on them, nor on a default-constructed callback proxy, which reads
// CallbackInterfaceName.
const std::string AndroidZorvPlatformSDK::PluginClassName = VELMO_ZORV_PLUGIN_CLASS;
const std::string AndroidZorvPlatformSDK::CallbackInterfaceName = VELMO_ZORV_CALLBACK_INTERFACE;
const std::string AndroidZorvPlatformSDK::RateLink = VELMO_ANDROID_RATE_LINK;

namespace {

// Matched exactly. For handlers that report a bool, everything else, "cancel" included, is false.
constexpr std::string_view Success = "success";

// Gives 0 to 15, or -1 for a character that is not a hex digit, which percentDecode takes as a
// sign to leave the '%' alone.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-escapes decoded; a '%' not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure two characters follow the '%'. In "a%20b" the digits 2 and 0 give 2
        // * 16 + 0 = 32, a space, and the index skips both digits. Output is not decoded again, so
        // "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool startsWithFileScheme(std::string_view path) {
    constexpr std::string_view scheme = "file://";
    if (path.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

// Only a usable object is kept. After a null or an exception the member is still empty, so the
// next request asks the plug-in again.
const std::shared_ptr<Tech::Velmo::Host::AndroidObject>& AndroidZorvPlatformSDK::ActivityInstance() {
    if (!activityInstance) {
        auto instance = Tech::Velmo::Host::AndroidBridge::CallStatic(PluginClassName, "getInstance");
        if (!instance) throw Tech::Velmo::Host::AndroidBridgeError(PluginClassName + ".getInstance() gave null");
        activityInstance = std::move(instance);
    }
    return activityInstance;
}

void AndroidZorvPlatformSDK::call(const char* method, const AndroidArgs& args) { ActivityInstance()->Call(method, args); }

// Called ahead of the plug-in call, so a missing Init throws before the plug-in has been asked for
// anything.
AndroidZorvPlatformCallback& AndroidZorvPlatformSDK::requireCallback() {
    if (!callback) throw std::logic_error("AndroidZorvPlatformSDK: Init must run before any request");
    return *callback;
}

void AndroidZorvPlatformSDK::Init() {
    LogExtension::Log(this, "Init");
    // A repeated Init keeps the existing proxy; a new one would have empty handler tables and lose
    // the requests still waiting.
    if (callback) return;
    // Must be created as a shared_ptr, because the proxy takes a weak pointer to itself for every
    // answer it queues.
    callback = std::make_shared<AndroidZorvPlatformCallback>(CallbackInterfaceName);
    ActivityInstance()->Call("SetCallBack", {AndroidValue(std::static_pointer_cast<Tech::Velmo::Host::AndroidProxy>(callback))});
}

void AndroidZorvPlatformSDK::SDKInit(int langEnum, BoolCallback onInit) {
    LogExtension::Log(this, "SDKInit");
    // Once initialised, the caller is answered at once, inside this call, and the plug-in is not
    // asked again.
    if (isSDKInited) {
        if (onInit) onInit(true);
        return;
    }
    auto& cb = requireCallback();
    call("Init", {AndroidValue(static_cast<std::int32_t>(langEnum))});
    cb.SetCallback("InitResponse", Handler2([this, onInit](const std::string& result, const std::string& msg) {
                       const bool ok = result == Success;
                       // The flag changes after onInit, so code in onInit should rely on its
                       // argument and not on IsSDKInited. A "failed" answer keeps this handler, so
                       // onInit may get false first and true from a later answer.
                       if (onInit) onInit(ok);
                       isSDKInited = ok;
                       Tech::Velmo::Host::PlayerPrefs::SetString("SDKInitMsg", msg);
                   }));
}

// The three login requests share one entry, "LoginResponse", so the latest request's handler
// receives all following login answers, whichever request caused them. The arguments are not
// logged here, only the request's name.
void AndroidZorvPlatformSDK::loginRequest(const char* logLine, const char* method, const AndroidArgs& args,
                                          String3Callback onLogin) {
    LogExtension::Log(this, logLine);
    auto& cb = requireCallback();
    call(method, args);
    // Built now as an own string, since the handler may run long after this call. A log line then
    // starts like "SDKLogin: ret-success".
    std::string prefix = std::string(logLine) + ": ret-";
    cb.SetCallback("LoginResponse",
                   Handler3([this, prefix = std::move(prefix), onLogin](const std::string& result, const std::string& msg,
                                                                        const std::string& memberType) {
                       LogExtension::Log(this, prefix + result + ", msg-" + AndroidZorvPlatformCallback::MaskedPayload(msg) +
                                                   ", memberType-" + memberType);
                       if (onLogin) onLogin(result, msg, memberType);
                   }));
}

void AndroidZorvPlatformSDK::SDKLogin(String3Callback onLogin) { loginRequest("SDKLogin", "Login", {}, std::move(onLogin)); }

void AndroidZorvPlatformSDK::SDKLoginBySocial(const std::string& type, String3Callback onLoginBySocial) {
    loginRequest("SDKLoginBySocial", "LoginBySocial", {AndroidValue(type)}, std::move(onLoginBySocial));
}

void AndroidZorvPlatformSDK::SDKLoginByZorv(const std::string& username, const std::string& pwd, String3Callback onLogin) {
    // The password goes to the plug-in only; no log line carries it.
    loginRequest("SDKLoginByZorv", "LoginByZorv", {AndroidValue(username), AndroidValue(pwd)}, std::move(onLogin));
}

// Leaves both the initialised flag and the stored login handler as they are, so a login answer
// after the logout still reaches that handler.
void AndroidZorvPlatformSDK::SDKLogout(BoolCallback onLogout) {
    LogExtension::Log(this, "SDKLogout");
    auto& cb = requireCallback();
    call("Logout");
    cb.SetCallback("LogoutResponse", Handler2([onLogout](const std::string& result, const std::string&) {
                       if (onLogout) onLogout(result == Success);
                   }));
}

void AndroidZorvPlatformSDK::SDKSwitchAcount(StringCallback onSwitch) {
    LogExtension::Log(this, "SDKSwitchAccount");
    auto& cb = requireCallback();
    call("SwitchAccount");
    // The plug-in reports the switched account as a login answer; the
    // callback serves this two-value entry from the next one.
    cb.SetCallback("LoginResponse", Handler2([this, onSwitch](const std::string& result, const std::string& msg) {
                       LogExtension::Log(this, "SDKSwitchAcount ret-" + result + ", msg-" +
                                                   AndroidZorvPlatformCallback::MaskedPayload(msg));
                       // An empty string means the switch did not succeed. After "failed" the
                       // entry stays, so onSwitch can be called with an empty string and later
                       // again with the payload of a successful login.
                       if (onSwitch) onSwitch(result == Success ? msg : std::string());
                   }));
}

void AndroidZorvPlatformSDK::SDKShowUserCenter() {
    LogExtension::Log(this, "SDKShowUserCenter");
    call("ShowUserCenter");
}

void AndroidZorvPlatformSDK::SDKRecharge(const std::string& referenceId, const std::string& id, const std::string& serverId,
                                         const std::string& type, BoolCallback onRecharge) {
    LogExtension::Log(this, "SDKRecharge: referenceId-" + referenceId + ", id-" + id + ", serverId-" + serverId + ", type-" + type);
    auto& cb = requireCallback();
    call("Recharge", {AndroidValue(referenceId), AndroidValue(id), AndroidValue(serverId), AndroidValue(type)});
    cb.SetCallback("RechargeResponse", Handler2([onRecharge](const std::string& result, const std::string& msg) {
                       // Saved before the callback runs, so onRecharge can already read this
                       // answer's message from the preferences. It is saved for unsuccessful
                       // results too.
                       Tech::Velmo::Host::PlayerPrefs::SetString("SDKRechargeMsg", msg);
                       if (onRecharge) onRecharge(result == Success);
                   }));
}

// Prices come back in one message, with an empty string for anything but success. A second query
// sent before the first is answered replaces its callback.
void AndroidZorvPlatformSDK::SDKQueryPrice(const std::string& itemIds, const std::string& type, StringCallback onResult) {
    LogExtension::Log(this, "SDKQueryPrice");
    auto& cb = requireCallback();
    call("QueryPriceInfo", {AndroidValue(itemIds), AndroidValue(type)});
    cb.SetCallback("QueryPriceResponse", Handler2([onResult](const std::string& result, const std::string& msg) {
                       if (onResult) onResult(result == Success ? msg : std::string());
                   }));
}

void AndroidZorvPlatformSDK::SDKSetLanguage(int langEnum) {
    LogExtension::Log(this, "SDKSetLanguage");
    call("SetLanguage", {AndroidValue(static_cast<std::int32_t>(langEnum))});
}

// Registers no handler. The plug-in's BindEmailResponse is just logged, unless someone has set a
// handler for it through Callback().
void AndroidZorvPlatformSDK::BindEmail() {
    LogExtension::Log(this, "BindEmail");
    call("BindEmail");
}

void AndroidZorvPlatformSDK::BindFacebook(BoolCallback onResult) {
    LogExtension::Log(this, "BindFacebook");
    auto& cb = requireCallback();
    call("BindFacebook");
    cb.SetCallback("BindFacebookResponse", Handler2([onResult](const std::string& result, const std::string&) {
                       if (onResult) onResult(result == Success);
                   }));
}

// Passes the plug-in's result word and message on unchanged, so the caller can tell "cancel" from
// "failed", which a bool would hide.
void AndroidZorvPlatformSDK::BindBySocial(const std::string& type, String2Callback onResult, bool conflict) {
    LogExtension::Log(this, "BindBySocial");
    auto& cb = requireCallback();
    call("BindBySocial", {AndroidValue(type), AndroidValue(conflict)});
    cb.SetCallback("BindBySocialResponse", Handler2([onResult](const std::string& result, const std::string& msg) {
                       if (onResult) onResult(result, msg);
                   }));
}

void AndroidZorvPlatformSDK::CheckBindFacebook(BoolCallback onResult) {
    LogExtension::Log(this, "CheckBindFacebook");
    auto& cb = requireCallback();
    call("CheckBindFacebook");
    cb.SetCallback("CheckBindFacebookResponse", Handler2([onResult](const std::string& result, const std::string& msg) {
                       // Success only says that the check itself worked; the account counts as
                       // bound when the message is "1" as well. False therefore covers both an
                       // unbound account and a failed check.
                       if (onResult) onResult(result == Success && msg == "1");
                   }));
}

void AndroidZorvPlatformSDK::GetAdjustAdid(StringCallback onResult) {
    LogExtension::Log(this, "GetAdjustAdid");
    auto& cb = requireCallback();
    call("GetAdjustAdid");
    cb.SetCallback("GetAdjustAdidResponse", Handler2([onResult](const std::string& result, const std::string& msg) {
                       if (onResult) onResult(result == Success ? msg : std::string());
                   }));
}

void AndroidZorvPlatformSDK::AdjustCustomEvent(const std::string& token) {
    LogExtension::Log(this, "AdjustCustomEvent: " + token);
    call("AdjustCustomEvent", {AndroidValue(token)});
}

void AndroidZorvPlatformSDK::AdjustPurchaseEvent(int revenueCents, bool isThirdPay) {
    LogExtension::Log(this, fmt::format("AdjustPurchaseEvent: revenueCents-{0}, isThirdPay-{1}", revenueCents,
                                        isThirdPay ? "True" : "False"));
    // The bridge object is fetched inside the try as well, so failing to obtain it on first use is
    // logged here and does not reach the caller.
    try {
        call("AdjustPurchaseEvent", {AndroidValue(static_cast<std::int32_t>(revenueCents)), AndroidValue(isThirdPay)});
    } catch (...) {
        LogExtension::LogWarn(this, "AdjustPurchaseEvent failed", std::current_exception());
    }
}

void AndroidZorvPlatformSDK::ShowFAQs(std::optional<std::string> jsonParam) {
    LogExtension::Log(this, "ShowFAQs: " + jsonParam.value_or(""));
    // A missing parameter is sent as a default AndroidValue, while an empty string is sent as a
    // string. The log line looks the same for both.
    call("ShowFAQs", {jsonParam ? AndroidValue(*jsonParam) : AndroidValue()});
}

void AndroidZorvPlatformSDK::ShowConversation(std::optional<std::string> jsonParam) {
    LogExtension::Log(this, "ShowConversation: " + jsonParam.value_or(""));
    call("ShowConversation", {jsonParam ? AndroidValue(*jsonParam) : AndroidValue()});
}

// Goes through the system shell and not the plug-in, so it needs neither the bridge object nor the
// callback proxy.
void AndroidZorvPlatformSDK::GotoRatePage() { Tech::Velmo::Host::SystemShell::OpenURL(RateLink); }

void AndroidZorvPlatformSDK::OpenURL(const std::string& url) { Tech::Velmo::Host::SystemShell::OpenURL(url); }

// True means the plug-in call went through, not that the user shared anything. When it returns
// false, onResult is not called.
bool AndroidZorvPlatformSDK::Share(const std::string& imagePath, ShareCallback onResult) {
    const std::string path(TrimWhiteSpace(imagePath));
    std::string sharePath = path;
    std::string localPath = path;
    try {
        if (startsWithFileScheme(path)) {
            const std::string_view rest = std::string_view(path).substr(7);
            sharePath = "file://" + std::string(rest);
            auto uri = Tech::Velmo::Host::Uri::ParseAbsolute(path);
            if (uri && uri->Scheme == "file") {
                localPath = percentDecode(uri->Path);
                // A host other than localhost becomes part of a network path: host "server" with
                // path "/pics/a.png" gives "//server/pics/a.png".
                if (!uri->Host.empty() && uri->Host != "localhost") localPath = "//" + uri->Host + localPath;
            } else {
                // When the text does not parse as a file URI, everything after the scheme is
                // decoded and tried as a path.
                localPath = percentDecode(rest);
            }
        }
        if (localPath.empty() || !Tech::Velmo::Utils::IOUtils::ExistFile(localPath)) {
            LogExtension::LogWarn(this, "Share failed: image file does not exist, path-" + localPath);
            return false;
        }
    } catch (...) {
        LogExtension::LogError(this, "Share image preflight failed: " + path, std::current_exception());
        return false;
    }
    LogExtension::Log(this, "Share: " + sharePath);
    // Kept apart from the file check so that the log tells a bad path from a failed plug-in call.
    try {
        call("Share", {AndroidValue(sharePath)});
    } catch (...) {
        LogExtension::LogError(this, "Share failed", std::current_exception());
        return false;
    }
    reportUnavailable("Share", onResult);
    return true;
}

bool AndroidZorvPlatformSDK::ShareLink(const std::string& url, ShareCallback onResult) {
    std::string link;
    if (!TryNormalizeShareLink(url, link)) {
        LogExtension::LogWarn(this, "ShareLink failed: invalid url-" + url);
        return false;
    }
    LogExtension::Log(this, "ShareLink: " + link);
    bool handed;
    try {
        // Calls the bridge directly because the plug-in's bool is needed, and the call helper
        // returns nothing. On false the caller gets false and onResult is not queued.
        handed = ActivityInstance()->CallBool("ShareLink", {AndroidValue(link)});
    } catch (...) {
        LogExtension::LogError(this, "ShareLink failed", std::current_exception());
        return false;
    }
    if (!handed) return false;
    reportUnavailable("ShareLink", onResult);
    return true;
}

// Runs after a share has been handed over. No share outcome comes back from the plug-in, so the
// callback is told exactly that, through the main-thread queue.
void AndroidZorvPlatformSDK::reportUnavailable(const char* operation, const ShareCallback& onResult) {
    if (!onResult) return;
    try {
        std::string name = operation;
        // The callback and the name are captured by value and `this` is not, so the task can run
        // after the SDK object is destroyed. The inner catch keeps a throwing callback from
        // disturbing the queue's runner; the outer one covers a failure to queue, after which
        // Share and ShareLink still return true.
        Tech::Velmo::Stage::Threads::MainThreadCallback::Add([onResult, name] {
            try {
                onResult(ShareResult::ResultUnavailable);
            } catch (...) {
                // The SDK object may be gone by now; log under its class name.
                LogHelper::LogError("AndroidZorvPlatformSDK", name + " result callback failed", std::current_exception());
            }
        });
    } catch (...) {
        LogExtension::LogError(this, std::string("Queue ") + operation + " result callback failed", std::current_exception());
    }
}

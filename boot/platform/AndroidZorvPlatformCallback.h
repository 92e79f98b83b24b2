#pragma once
// Receives the Android plug-in's answers. A proxy for the plug-in's callback
// interface: the plug-in calls its answer methods by name on a thread of its
// own; answers are queued for the main thread in batches (one main-thread
// task carries every answer that arrives before it runs, in arrival order)
// and there each is handed to the handler registered under its name. Handlers are one-shot, except
// login handlers and handlers whose answer said "failed", which stay.
//
// A two-value handler under "LoginResponse" (how SDKSwitchAcount waits) is
// served by the next login answer too, after the three-value login handler,
// and is one-shot like any other.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Export.h"
#include "boot/ILog.h"
#include "host/platform/AndroidBridge.h"

class VELMO_BOOT_API AndroidZorvPlatformCallback : public Tech::Velmo::Host::AndroidProxy,
                                                   public virtual ILog {
public:
    using Handler2 = std::function<void(const std::string&, const std::string&)>;
    using Handler3 = std::function<void(const std::string&, const std::string&, const std::string&)>;

    // A proxy for the build's callback interface.
    AndroidZorvPlatformCallback();
    explicit AndroidZorvPlatformCallback(std::string interfaceName);

    // Store a handler, replacing the one registered under `name` in that table. Main thread.
    void SetCallback(const std::string& name, Handler2 handler);
    void SetCallback(const std::string& name, Handler3 handler);
    bool HasCallback2(std::string_view name) const { return dictCallback.contains(name); }
    bool HasCallback3(std::string_view name) const { return dictCallback3Params.contains(name); }

    // The answer methods; any thread.
    void InitResponse(const std::string& responseType, const std::string& msg);
    void LoginResponse(const std::string& responseType, const std::string& msg, const std::string& memberType);
    void LogoutResponse(const std::string& responseType, const std::string& msg);
    void RechargeResponse(const std::string& responseType, const std::string& msg);
    void QueryPriceResponse(const std::string& responseType, const std::string& msg);
    void BindEmailResponse(const std::string& responseType, const std::string& msg);
    void BindFacebookResponse(const std::string& responseType, const std::string& msg);
    void CheckBindFacebookResponse(const std::string& responseType, const std::string& msg);
    void BindBySocialResponse(const std::string& responseType, const std::string& msg);
    void CheckBindSocialStatusResponse(const std::string& responseType, const std::string& msg,
                                       const std::string& memberType);
    void GetAdjustAdidResponse(const std::string& responseType, const std::string& msg);

    // Login payloads carry session tokens: logs show their length and a short prefix only.
    static std::string MaskedPayload(std::string_view payload);

    // A mark for ForgetCallbacksSince: callbacks set from now on come after it.
    std::uint64_t CallbackMark() const { return serial_; }
    // Takes out the callbacks set after `mark` (a game module that is being
    // unloaded asked for them); returns how many.
    std::size_t ForgetCallbacksSince(std::uint64_t mark);

private:
    // A handler a game module sets is taken out with the module.
    template <class Table>
    void recordForModule(Table AndroidZorvPlatformCallback::*table, const std::string& name);
    void declareAnswers();
    void answer(std::string_view name, const std::string& result, const std::string& payload,
                std::optional<std::string> third);
    void dispatch(std::string_view name, const std::string& result, const std::string& payload,
                  const std::optional<std::string>& third);
    void dispatchQueued();

    struct QueuedAnswer {
        std::string_view name;  // one of the answer names: a literal
        std::string result;
        std::string payload;
        std::optional<std::string> third;
    };
    // Filled by the plug-in's thread; the main thread takes the whole list.
    std::mutex queuedLock;
    std::vector<QueuedAnswer> queued;
    bool drainPosted = false;
    std::vector<QueuedAnswer> taken;  // main thread only: the list being dispatched

    std::map<std::string, Handler2, std::less<>> dictCallback;
    std::map<std::string, Handler3, std::less<>> dictCallback3Params;
    // When each callback was set, by the serial below.
    std::map<std::string, std::uint64_t, std::less<>> setAt2_, setAt3_;
    std::uint64_t serial_ = 0;
};

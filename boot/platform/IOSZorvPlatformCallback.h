#pragma once
// Receives the iOS native side's answers: a scene component whose answer
// methods take one string. One registration per answer name, one-shot, with
// an optional timeout in real seconds. Answers may arrive on any thread: the
// registration leaves the table at once (under callbackLock) and its callback
// runs on the main thread at the next beat. Registering, timeouts and
// destruction happen on the main thread. The lock is never held while a
// callback, a timeout handler or a routine operation runs.
//
// Once awake the component takes native messages addressed to its node's
// name (Host::IOSNativeBridge), and the same methods as named messages.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "boot/Export.h"
#include "boot/ILog.h"
#include "host/core/Component.h"
#include "host/platform/IOSNativeBridge.h"

class VELMO_BOOT_API IOSZorvPlatformCallback : public Tech::Velmo::Host::Component,
                                public Tech::Velmo::Host::INativeMessageReceiver,
                                public virtual ILog {
public:
    using Callback = std::function<void(const std::string&)>;
    using TimeoutHandler = std::function<void()>;

    struct CallbackRegistration {
        std::function<void(const std::string&)> Callback;
        std::function<void()> OnTimeout;
        Tech::Velmo::Host::RoutineHandle TimeoutRoutine;
    };

    IOSZorvPlatformCallback();

    // Replaces whatever waits under `name` (stopping its timeout).
    void SetCallback(const std::string& name, Callback callback);
    // Registers only when nothing waits under `name`; a timeout above 0 runs
    // `onTimeout` (never `callback`) when no answer came in that many real seconds.
    bool TrySetCallback(const std::string& name, Callback callback);
    bool TrySetCallback(const std::string& name, Callback callback, float timeoutSeconds, TimeoutHandler onTimeout);
    bool RemoveCallback(const std::string& name);
    bool HasCallback(const std::string& name) const;

    // Answer methods; any thread.
    void InitResponse(const std::string& result) { answer("InitResponse", result); }
    void LoginResponse(const std::string& result) { answer("LoginResponse", result); }
    void LogoutResponse(const std::string& result) { answer("LogoutResponse", result); }
    void QueryPriceResponse(const std::string& result) { answer("QueryPriceResponse", result); }
    void RechargeResponse(const std::string& result) { answer("RechargeResponse", result); }
    void BindFacebookResponse(const std::string& result) { answer("BindFacebookResponse", result); }
    void BindBySocialResponse(const std::string& result) { answer("BindBySocialResponse", result); }
    void FacebookShareResponse(const std::string& result) { answer("FacebookShareResponse", result); }
    void FacebookShareLinkResponse(const std::string& result) { answer("FacebookShareLinkResponse", result); }
    void GetAdjustAdidResponse(const std::string& result) { answer("GetAdjustAdidResponse", result); }

    bool ReceiveNativeMessage(std::string_view method, const std::string& arg) override;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void recordForModule(const std::string& name);
    void answer(const std::string& name, const std::string& result);
    void dispatch(const std::string& name, const std::string& result, const std::shared_ptr<CallbackRegistration>& reg);
    void timeoutFired(const std::string& name, const std::shared_ptr<CallbackRegistration>& reg);
    void stopTimeout(CallbackRegistration& reg);
    // Takes the registration under `name` out only if it is still `reg`.
    void takeBack(const std::string& name, const std::shared_ptr<CallbackRegistration>& reg);

    std::unordered_map<std::string, std::shared_ptr<CallbackRegistration>> dictCallback;
    mutable std::mutex callbackLock;
    bool isDestroyed = false;
};

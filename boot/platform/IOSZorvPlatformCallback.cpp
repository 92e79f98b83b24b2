/*
 * Matches native answers to waiting callbacks by name. A named message or a native message ends in
 * answer, which takes the registration out of the table and queues dispatch; dispatch logs the
 * result, stops the timeout and runs the callback. A timeout routine competes for the same table
 * entry, and whichever side erases it first decides which of the two handlers may run. Replacing,
 * removing or destroying takes the entry out too, and then neither handler runs.
 */
#include "boot/platform/IOSZorvPlatformCallback.h"

#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "boot/LogExtension.h"
#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Sys/ModuleLedger.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using Tech::Velmo::Host::MakeRoutine;
using Tech::Velmo::Host::Routine;
using Tech::Velmo::Host::WaitForSecondsRealtime;

VELMO_HOST_COMPONENT(IOSZorvPlatformCallback)

namespace {
// Both ways in read this list: the constructor declares one message per name, and
// ReceiveNativeMessage accepts no other. A response method added to the class needs its name here
// too, or native messages for it are refused.
constexpr std::array<std::string_view, 10> answerNames = {
    "InitResponse",          "LoginResponse",         "LogoutResponse",           "QueryPriceResponse",
    "RechargeResponse",      "BindFacebookResponse",  "BindBySocialResponse",     "FacebookShareResponse",
    "FacebookShareLinkResponse", "GetAdjustAdidResponse",
};
}  // namespace

IOSZorvPlatformCallback::IOSZorvPlatformCallback() {
    for (auto name : answerNames)
        DeclareMessage(std::string(name), [this, name](const std::any& arg) {
            // The pointer form of any_cast gives null for a payload of another type, so such a
            // message still answers the waiting callback, with an empty string.
            const auto* text = std::any_cast<std::string>(&arg);
            answer(std::string(name), text ? *text : std::string());
        });
}

void IOSZorvPlatformCallback::Awake() {
    // This cannot move into the constructor: no shared_ptr owns the object there yet, and
    // shared_from_this would throw. Without a node there is no name to register under, so the step
    // is skipped.
    if (auto* node = Node())
        Tech::Velmo::Host::IOSNativeBridge::Register(
            node->Name(), std::static_pointer_cast<IOSZorvPlatformCallback>(shared_from_this()));
}

// True means the name is known, not that a callback was waiting for it. An answer nobody waits for
// is only logged.
bool IOSZorvPlatformCallback::ReceiveNativeMessage(std::string_view method, const std::string& arg) {
    for (auto name : answerNames)
        if (name == method) {
            answer(std::string(name), arg);
            return true;
        }
    return false;
}

bool IOSZorvPlatformCallback::HasCallback(const std::string& name) const {
    std::lock_guard lock(callbackLock);
    return dictCallback.contains(name);
}

// A handler a game module registers is taken out with the module.
void IOSZorvPlatformCallback::recordForModule(const std::string& name) {
    if (Tech::Velmo::Sys::ModuleLedger::Active() == 0) return;
    // The undo step holds a weak pointer, so the ledger does not keep the component alive and does
    // nothing once it is gone.
    Tech::Velmo::Sys::ModuleLedger::Process().Record(
        &Tech::Velmo::Sys::RunContext::Current(), "platform callback " + name, [weak = weak_from_this(), name] {
            if (auto self = std::static_pointer_cast<IOSZorvPlatformCallback>(weak.lock())) self->RemoveCallback(name);
        });
}

void IOSZorvPlatformCallback::SetCallback(const std::string& name, Callback callback) {
    // An empty callback is accepted here, unlike in TrySetCallback: it occupies the name, and
    // dispatch then finds nothing to call.
    auto reg = std::make_shared<CallbackRegistration>();
    reg->Callback = std::move(callback);
    std::shared_ptr<CallbackRegistration> replaced;
    {
        std::lock_guard lock(callbackLock);
        auto& slot = dictCallback[name];
        replaced = std::exchange(slot, reg);
    }
    if (replaced) stopTimeout(*replaced);
    recordForModule(name);
}

bool IOSZorvPlatformCallback::TrySetCallback(const std::string& name, Callback callback) {
    return TrySetCallback(name, std::move(callback), 0, nullptr);
}

bool IOSZorvPlatformCallback::TrySetCallback(const std::string& name, Callback callback, float timeoutSeconds,
                                             TimeoutHandler onTimeout) {
    if (!callback || name.empty()) return false;
    auto reg = std::make_shared<CallbackRegistration>();
    reg->Callback = std::move(callback);
    reg->OnTimeout = std::move(onTimeout);
    {
        std::lock_guard lock(callbackLock);
        // try_emplace leaves an existing entry untouched, so the first registration keeps the name
        // and its timeout.
        if (!dictCallback.try_emplace(name, reg).second) return false;
    }
    recordForModule(name);
    // Written as a negation so that NaN also counts as no timeout: 0, -1 and NaN all leave the
    // callback waiting without a limit.
    if (!(timeoutSeconds > 0)) return true;

    Tech::Velmo::Host::RoutineHandle handle;
    try {
        const double seconds = timeoutSeconds;
        handle = StartRoutine(MakeRoutine([this, name, reg, seconds]() -> Routine {
            co_yield WaitForSecondsRealtime{seconds};
            timeoutFired(name, reg);
        }));
    } catch (...) {
        // The entry is already in the table at this point. Without taking it back, the name would
        // stay occupied although the caller is told that registering failed.
        takeBack(name, reg);
        LogExtension::LogError(this, "Start " + name + " timeout routine failed", std::current_exception());
        return false;
    }
    if (!handle) {
        takeBack(name, reg);
        return false;
    }
    // An answer may already have taken the registration out on another
    // thread; its dispatch (main thread, later) stops this routine then.
    reg->TimeoutRoutine = handle;
    return true;
}

// Works only while the entry is in the table. Once an answer has taken it, this returns false and
// the queued callback still runs.
bool IOSZorvPlatformCallback::RemoveCallback(const std::string& name) {
    if (name.empty()) return false;
    std::shared_ptr<CallbackRegistration> reg;
    {
        std::lock_guard lock(callbackLock);
        auto it = dictCallback.find(name);
        if (it == dictCallback.end()) return false;
        reg = std::move(it->second);
        dictCallback.erase(it);
    }
    stopTimeout(*reg);
    return true;
}

void IOSZorvPlatformCallback::takeBack(const std::string& name, const std::shared_ptr<CallbackRegistration>& reg) {
    std::lock_guard lock(callbackLock);
    auto it = dictCallback.find(name);
    if (it != dictCallback.end() && it->second == reg) dictCallback.erase(it);
}

void IOSZorvPlatformCallback::timeoutFired(const std::string& name, const std::shared_ptr<CallbackRegistration>& reg) {
    bool taken = false;
    {
        std::lock_guard lock(callbackLock);
        auto it = dictCallback.find(name);
        // The pointer is compared, not just the name. If an answer takes registration A and B is
        // then registered under the same name, A's late timeout finds B, leaves it waiting and
        // does not run A's handler.
        if (it != dictCallback.end() && it->second == reg) {
            dictCallback.erase(it);
            taken = true;
        }
    }
    // The routine is in its last step, so its handle is dropped, not stopped. A dispatch still
    // queued for this registration then has no routine to stop.
    reg->TimeoutRoutine = {};
    if (taken && reg->OnTimeout) {
        try {
            reg->OnTimeout();
        } catch (...) {
            LogExtension::LogError(this, name + " timeout callback failed", std::current_exception());
        }
    }
}

void IOSZorvPlatformCallback::stopTimeout(CallbackRegistration& reg) {
    if (!reg.TimeoutRoutine) return;
    // The handle is emptied before the stop, so a second call for this registration returns early
    // even if StopRoutine throws.
    auto handle = std::exchange(reg.TimeoutRoutine, {});
    try {
        StopRoutine(handle);
    } catch (...) {
        LogExtension::LogError(this, "Stop callback timeout routine failed", std::current_exception());
    }
}

void IOSZorvPlatformCallback::answer(const std::string& name, const std::string& result) {
    std::shared_ptr<CallbackRegistration> reg;
    {
        std::lock_guard lock(callbackLock);
        auto it = dictCallback.find(name);
        // With two answers under one name, the first takes the registration and the second finds
        // none, so the callback runs once.
        if (it != dictCallback.end()) {
            reg = std::move(it->second);
            dictCallback.erase(it);
        }
    }
    // The queued job holds only a weak pointer: if the component is gone before the job runs, the
    // answer is dropped without a callback.
    std::weak_ptr<Component> self = weak_from_this();
    Tech::Velmo::Stage::Threads::MainThreadCallback::Add([self, name, result, reg] {
        if (auto com = self.lock()) static_cast<IOSZorvPlatformCallback&>(*com).dispatch(name, result, reg);
    });
}

void IOSZorvPlatformCallback::dispatch(const std::string& name, const std::string& result,
                                       const std::shared_ptr<CallbackRegistration>& reg) {
    // Another owner may keep the object alive after OnDestroy, so a live pointer alone does not
    // mean that callbacks may still run.
    if (isDestroyed) return;
    // The word "failed" only selects the log level; the callback receives the text unchanged
    // either way.
    if (result == "failed") LogExtension::LogError(this, name + " " + result);
    else LogExtension::Log(this, name + " " + result);
    if (!reg) return;
    stopTimeout(*reg);
    if (reg->Callback) reg->Callback(result);
}

void IOSZorvPlatformCallback::OnDestroy() {
    // Set first, so that answers already queued for the main thread do nothing when their turn
    // comes.
    isDestroyed = true;
    Tech::Velmo::Host::IOSNativeBridge::Unregister(this);
    std::vector<std::shared_ptr<CallbackRegistration>> copied;
    {
        std::lock_guard lock(callbackLock);
        for (auto& [name, reg] : dictCallback) copied.push_back(std::move(reg));
        dictCallback.clear();
    }
    for (const auto& reg : copied) stopTimeout(*reg);
}

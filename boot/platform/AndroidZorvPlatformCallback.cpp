/*
 * Carries the publisher plug-in's answers from its thread to handlers on the main thread. A
 * declared method calls its Response method, which queues the answer under a lock; the first one
 * queued posts a single task that takes the whole batch and dispatches it in arrival order.
 * Handlers are kept by answer name in two tables without a lock, one for two-argument and one for
 * three-argument handlers. The object must be owned by a shared pointer, since the posted task and
 * the module records reach it through weak_from_this and do nothing when that is empty.
 */
#include "boot/platform/AndroidZorvPlatformCallback.h"

#include "velmo_lite/Sys/ModuleLedger.h"
#include "velmo_stage/Core/EngineContext.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "boot/LogExtension.h"
#include "boot/platform/AndroidZorvPlatformSDK.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using Tech::Velmo::Host::AndroidArgs;

namespace {
constexpr std::string_view Login = "LoginResponse";
constexpr std::string_view Failed = "failed";
}  // namespace

AndroidZorvPlatformCallback::AndroidZorvPlatformCallback()
    : AndroidZorvPlatformCallback(AndroidZorvPlatformSDK::CallbackInterfaceName) {}

AndroidZorvPlatformCallback::AndroidZorvPlatformCallback(std::string interfaceName)
    : AndroidProxy(std::move(interfaceName)) {
    declareAnswers();
}

void AndroidZorvPlatformCallback::declareAnswers() {
    using Two = void (AndroidZorvPlatformCallback::*)(const std::string&, const std::string&);
    using Three = void (AndroidZorvPlatformCallback::*)(const std::string&, const std::string&, const std::string&);
    auto two = [this](const char* name, Two method) {
        DeclareMethod(name, 2, [this, method](const AndroidArgs& a) { (this->*method)(a[0].AsString(), a[1].AsString()); });
    };
    auto three = [this](const char* name, Three method) {
        DeclareMethod(name, 3, [this, method](const AndroidArgs& a) {
            (this->*method)(a[0].AsString(), a[1].AsString(), a[2].AsString());
        });
    };
    two("InitResponse", &AndroidZorvPlatformCallback::InitResponse);
    three("LoginResponse", &AndroidZorvPlatformCallback::LoginResponse);
    two("LogoutResponse", &AndroidZorvPlatformCallback::LogoutResponse);
    two("RechargeResponse", &AndroidZorvPlatformCallback::RechargeResponse);
    two("QueryPriceResponse", &AndroidZorvPlatformCallback::QueryPriceResponse);
    two("BindEmailResponse", &AndroidZorvPlatformCallback::BindEmailResponse);
    two("BindFacebookResponse", &AndroidZorvPlatformCallback::BindFacebookResponse);
    two("CheckBindFacebookResponse", &AndroidZorvPlatformCallback::CheckBindFacebookResponse);
    two("BindBySocialResponse", &AndroidZorvPlatformCallback::BindBySocialResponse);
    three("CheckBindSocialStatusResponse", &AndroidZorvPlatformCallback::CheckBindSocialStatusResponse);
    two("GetAdjustAdidResponse", &AndroidZorvPlatformCallback::GetAdjustAdidResponse);
}

template <class Table>
void AndroidZorvPlatformCallback::recordForModule(Table AndroidZorvPlatformCallback::*table, const std::string& name) {
    if (Tech::Velmo::Sys::ModuleLedger::Active() == 0) return;
    // The undo holds a weak pointer, so the ledger does not keep the proxy alive. The member
    // pointer tells which of the two tables to erase from.
    Tech::Velmo::Sys::ModuleLedger::Process().Record(
        &Tech::Velmo::Sys::RunContext::Current(), "platform callback " + name,
        [weak = weak_from_this(), table, name] {
            if (auto proxy = std::static_pointer_cast<AndroidZorvPlatformCallback>(weak.lock())) ((*proxy).*table).erase(name);
        });
}

void AndroidZorvPlatformCallback::SetCallback(const std::string& name, Handler2 handler) {
    dictCallback.insert_or_assign(name, std::move(handler));
    // One counter numbers both tables, so a single mark separates earlier from later handlers in
    // both; setting a name again gives it a new number.
    setAt2_.insert_or_assign(name, ++serial_);
    recordForModule(&AndroidZorvPlatformCallback::dictCallback, name);
}

void AndroidZorvPlatformCallback::SetCallback(const std::string& name, Handler3 handler) {
    dictCallback3Params.insert_or_assign(name, std::move(handler));
    setAt3_.insert_or_assign(name, ++serial_);
    recordForModule(&AndroidZorvPlatformCallback::dictCallback3Params, name);
}

// With mark 7, handlers numbered 8 and 9 are removed and those numbered 7 or lower stay. A name
// first set as 5 and replaced as 8 goes as well, and the earlier handler does not return.
std::size_t AndroidZorvPlatformCallback::ForgetCallbacksSince(std::uint64_t mark) {
    std::size_t forgotten = 0;
    auto forget = [&](auto& table, auto& setAt) {
        for (auto it = setAt.begin(); it != setAt.end();) {
            if (it->second <= mark) {
                ++it;
                continue;
            }
            // erase yields 0 when dispatch has already used up the handler, since dispatch leaves
            // the number behind, so only handlers still registered are counted.
            forgotten += table.erase(it->first);
            it = setAt.erase(it);
        }
    };
    forget(dictCallback, setAt2_);
    forget(dictCallback3Params, setAt3_);
    return forgotten;
}

// Each answer's name is the key its handlers are looked up by. The empty braces give an absent
// third value, which sends the answer to the two-argument table.
void AndroidZorvPlatformCallback::InitResponse(const std::string& r, const std::string& m) { answer("InitResponse", r, m, {}); }
void AndroidZorvPlatformCallback::LoginResponse(const std::string& r, const std::string& m, const std::string& t) {
    answer("LoginResponse", r, m, t);
}
void AndroidZorvPlatformCallback::LogoutResponse(const std::string& r, const std::string& m) { answer("LogoutResponse", r, m, {}); }
void AndroidZorvPlatformCallback::RechargeResponse(const std::string& r, const std::string& m) {
    answer("RechargeResponse", r, m, {});
}
void AndroidZorvPlatformCallback::QueryPriceResponse(const std::string& r, const std::string& m) {
    answer("QueryPriceResponse", r, m, {});
}
void AndroidZorvPlatformCallback::BindEmailResponse(const std::string& r, const std::string& m) {
    answer("BindEmailResponse", r, m, {});
}
void AndroidZorvPlatformCallback::BindFacebookResponse(const std::string& r, const std::string& m) {
    answer("BindFacebookResponse", r, m, {});
}
void AndroidZorvPlatformCallback::CheckBindFacebookResponse(const std::string& r, const std::string& m) {
    answer("CheckBindFacebookResponse", r, m, {});
}
void AndroidZorvPlatformCallback::BindBySocialResponse(const std::string& r, const std::string& m) {
    answer("BindBySocialResponse", r, m, {});
}
void AndroidZorvPlatformCallback::CheckBindSocialStatusResponse(const std::string& r, const std::string& m,
                                                                const std::string& t) {
    answer("CheckBindSocialStatusResponse", r, m, t);
}
void AndroidZorvPlatformCallback::GetAdjustAdidResponse(const std::string& r, const std::string& m) {
    answer("GetAdjustAdidResponse", r, m, {});
}

// A 40-byte text shows 6 bytes, an 8-byte text 2, and a text under 4 bytes none, as 3 / 4 is 0.
// Stepping back over bytes of the form 10xxxxxx keeps a UTF-8 character from being split.
std::string AndroidZorvPlatformCallback::MaskedPayload(std::string_view payload) {
    // At most six bytes and never more than a quarter of the text, cut at a character boundary.
    std::size_t n = std::min<std::size_t>(6, payload.size() / 4);
    while (n > 0 && n < payload.size() && (static_cast<unsigned char>(payload[n]) & 0xC0) == 0x80) --n;
    return fmt::format("<{0} bytes: {1}...>", payload.size(), payload.substr(0, n));
}

void AndroidZorvPlatformCallback::answer(std::string_view name, const std::string& result, const std::string& payload,
                                         std::optional<std::string> third) {
    // On the plug-in's thread: only queue; the tables belong to the main thread.
    // A burst of answers costs one main-thread task, not one each.
    bool post = false;
    {
        std::lock_guard lock(queuedLock);
        // The name can stay a view because the callers pass string literals, which outlive the
        // queue.
        queued.push_back({name, result, payload, std::move(third)});
        // exchange returns the old flag, so only the answer that finds it false posts: three
        // answers before the task runs make one task and three dispatches.
        post = !std::exchange(drainPosted, true);
    }
    if (!post) return;
    std::weak_ptr<AndroidProxy> self = weak_from_this();
    Tech::Velmo::Stage::Threads::MainThreadCallback::Add([self] {
        if (auto proxy = self.lock()) static_cast<AndroidZorvPlatformCallback&>(*proxy).dispatchQueued();
    });
}

void AndroidZorvPlatformCallback::dispatchQueued() {
    {
        // Only the swap and the flag are under the lock, so handlers run unlocked and the plug-in
        // can queue meanwhile. Resetting the flag together with the swap means that an answer
        // arriving later posts a new task and is not stranded.
        std::lock_guard lock(queuedLock);
        taken.swap(queued);
        drainPosted = false;
    }
    for (const auto& a : taken) {
        // One answer's failure must not cost the others theirs: each is
        // contained and logged as a main-thread task of its own would be.
        try {
            dispatch(a.name, a.result, a.payload, a.third);
        } catch (...) {
            auto ex = std::current_exception();
            Tech::Velmo::Logger::Log::Error(
                Tech::Velmo::Logger::LogMessage("Main thread callback error : " +
                                                Tech::Velmo::Sys::SafeCall::ErrorMessage(ex)),
                ex);
        }
    }
    taken.clear();  // keeps the capacity for the next batch
}

void AndroidZorvPlatformCallback::dispatch(std::string_view name, const std::string& result, const std::string& payload,
                                           const std::optional<std::string>& third) {
    const bool isLogin = name == Login;
    const bool failed = result == Failed;
    std::string text = fmt::format("{0} {1}: {2}", name, result, isLogin ? MaskedPayload(payload) : payload);
    if (third) {
        text += ", ";
        text += *third;
    }
    if (failed) LogExtension::LogError(this, text);
    else if (result == "cancel") LogExtension::LogWarn(this, text);
    else LogExtension::Log(this, text);

    if (!third) {
        auto it = dictCallback.find(name);
        if (it == dictCallback.end()) return;
        // Copied before the erase, which destroys the stored handler, and erased before the call,
        // so the handler can register a new one under the same name. A failed answer keeps the
        // handler for a later attempt, while a cancel uses it up like a success.
        Handler2 handler = it->second;
        if (!failed) dictCallback.erase(it);
        if (handler) handler(result, payload);
        return;
    }

    Handler3 handler;
    if (auto it = dictCallback3Params.find(name); it != dictCallback3Params.end()) {
        handler = it->second;
        // The login handler stays registered after a success, so later logins reach it too; other
        // names are used up by an answer that has not failed.
        if (!isLogin && !failed) dictCallback3Params.erase(it);
    }
    // A login answer also goes to a two-argument handler set under the same name, which is used up
    // unless the login failed.
    Handler2 onSwitch;
    if (isLogin)
        if (auto it = dictCallback.find(name); it != dictCallback.end()) {
            onSwitch = it->second;
            if (!failed) dictCallback.erase(it);
        }
    if (handler && onSwitch) {
        // A failing login handler must not cost the switch its answer.
        try {
            handler(result, payload, *third);
        } catch (...) {
            LogExtension::LogError(this, std::string(name) + " handler failed", std::current_exception());
        }
    } else if (handler) {
        // With no switch handler waiting, an exception may leave here; dispatchQueued logs it and
        // goes on to the next answer.
        handler(result, payload, *third);
    }
    if (onSwitch) onSwitch(result, payload);
}

#include "host/platform/ZorvPlugin.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "host/core/EngineLog.h"
#include "support/ExceptionText.h"
#include "host/core/SessionTap.h"

#ifndef VELMO_ZORV_PLUGIN_CLASS
#define VELMO_ZORV_PLUGIN_CLASS "tech.velmo.zorv.ZorvPlugin"
#endif
#ifndef VELMO_ZORV_CALLBACK_INTERFACE
#define VELMO_ZORV_CALLBACK_INTERFACE "tech.velmo.zorv.IZorvCallback"
#endif

namespace Tech::Velmo::Host {

namespace {

std::vector<Session::PlatformValue> toSession(const AndroidArgs& values) {
    std::vector<Session::PlatformValue> out;
    for (const auto& v : values) {
        Session::PlatformValue p;
        if (v.IsString()) {
            p.type = Session::PlatformValue::Type::String;
            p.text = v.AsString();
        } else if (v.IsInt()) {
            p.type = Session::PlatformValue::Type::Int;
            p.number = v.AsInt();
        } else if (v.IsBool()) {
            p.type = Session::PlatformValue::Type::Bool;
            p.flag = v.AsBool();
        }
        out.push_back(std::move(p));
    }
    return out;
}

AndroidArgs fromSession(const std::vector<Session::PlatformValue>& values) {
    AndroidArgs out;
    for (const auto& p : values) {
        switch (p.type) {
            case Session::PlatformValue::Type::String: out.emplace_back(p.text); break;
            case Session::PlatformValue::Type::Int: out.emplace_back(p.number); break;
            case Session::PlatformValue::Type::Bool: out.emplace_back(p.flag); break;
            case Session::PlatformValue::Type::Null: out.emplace_back(); break;
        }
    }
    return out;
}

void invokeAnswer(AndroidProxy& callback, const std::string& answer, const AndroidArgs& values) {
    try {
        callback.Invoke(answer, values);
    } catch (...) {
        EngineLog::Error("[platform] ZorvPlugin answer " + answer + " failed: " +
                         Support::ExceptionText(std::current_exception()));
    }
}

}  // namespace

const std::string ZorvPlugin::EntryClassName = VELMO_ZORV_PLUGIN_CLASS;
const std::string ZorvPlugin::CallbackInterfaceName = VELMO_ZORV_CALLBACK_INTERFACE;

namespace {

using T = AndroidType;

struct Answer {
    std::string_view name;
    int arity;
};
constexpr Answer answers[] = {
    {"InitResponse", 2},
    {"LoginResponse", 3},
    {"LogoutResponse", 2},
    {"RechargeResponse", 2},
    {"QueryPriceResponse", 2},
    {"BindEmailResponse", 2},
    {"BindFacebookResponse", 2},
    {"CheckBindFacebookResponse", 2},
    {"BindBySocialResponse", 2},
    {"CheckBindSocialStatusResponse", 3},
    {"GetAdjustAdidResponse", 2},
};

struct Current {
    std::mutex mutex;
    std::shared_ptr<ZorvPlugin> plugin;
};
Current& current() {
    static Current c;
    return c;
}

// Arguments as the engine log shows them: the password of an account login never appears.
std::string loggedCall(std::string_view method, const AndroidArgs& args) {
    if (method != "LoginByZorv" || args.size() < 2) return FormatAndroidCall(method, args);
    AndroidArgs shown = args;
    shown[1] = AndroidValue("***");
    return FormatAndroidCall(method, shown);
}

const bool registered = (AndroidBridge::RegisterStatic(ZorvPlugin::EntryClassName, "getInstance", {},
                                                       [](const AndroidArgs&) -> std::shared_ptr<AndroidObject> {
                                                           return ZorvPlugin::Instance();
                                                       }),
                         true);

}  // namespace

const std::vector<ZorvPlugin::MethodInfo>& ZorvPlugin::Methods() {
    static const std::vector<MethodInfo> methods = {
        {"SetCallBack", {T::Proxy}, T::Void, ""},
        {"Init", {T::Int}, T::Void, "InitResponse"},
        {"Login", {}, T::Void, "LoginResponse"},
        {"LoginBySocial", {T::String}, T::Void, "LoginResponse"},
        {"LoginByZorv", {T::String, T::String}, T::Void, "LoginResponse"},
        {"Logout", {}, T::Void, "LogoutResponse"},
        // After a switch in its own screens the plug-in reports the new login.
        {"SwitchAccount", {}, T::Void, "LoginResponse"},
        {"ShowUserCenter", {}, T::Void, ""},
        {"Recharge", {T::String, T::String, T::String, T::String}, T::Void, "RechargeResponse"},
        {"QueryPriceInfo", {T::String, T::String}, T::Void, "QueryPriceResponse"},
        {"SetLanguage", {T::Int}, T::Void, ""},
        {"BindEmail", {}, T::Void, "BindEmailResponse"},
        {"BindFacebook", {}, T::Void, "BindFacebookResponse"},
        {"BindBySocial", {T::String, T::Bool}, T::Void, "BindBySocialResponse"},
        {"CheckBindFacebook", {}, T::Void, "CheckBindFacebookResponse"},
        {"GetAdjustAdid", {}, T::Void, "GetAdjustAdidResponse"},
        {"AdjustCustomEvent", {T::String}, T::Void, ""},
        {"AdjustPurchaseEvent", {T::Int, T::Bool}, T::Void, ""},
        {"ShowFAQs", {T::String}, T::Void, ""},
        {"ShowConversation", {T::String}, T::Void, ""},
        {"Share", {T::String}, T::Void, ""},
        {"ShareLink", {T::String}, T::Bool, ""},
    };
    return methods;
}

const ZorvPlugin::MethodInfo* ZorvPlugin::FindMethod(std::string_view name) {
    for (const auto& m : Methods())
        if (m.Name == name) return &m;
    return nullptr;
}

int ZorvPlugin::AnswerArity(std::string_view answerName) {
    for (const auto& a : answers)
        if (a.name == answerName) return a.arity;
    return 0;
}

std::shared_ptr<ZorvPlugin> ZorvPlugin::Instance() {
    (void)registered;
    auto& c = current();
    std::lock_guard lock(c.mutex);
    if (!c.plugin) c.plugin = std::make_shared<ZorvPlugin>();
    return c.plugin;
}

std::shared_ptr<ZorvPlugin> ZorvPlugin::Install(ZorvPluginScript script) {
    auto fresh = std::make_shared<ZorvPlugin>(std::move(script));
    std::shared_ptr<ZorvPlugin> old;
    {
        auto& c = current();
        std::lock_guard lock(c.mutex);
        old = std::exchange(c.plugin, fresh);
    }
    return fresh;  // the old one stops here, outside the lock
}

void ZorvPlugin::Shutdown() {
    std::shared_ptr<ZorvPlugin> old;
    {
        auto& c = current();
        std::lock_guard lock(c.mutex);
        old = std::move(c.plugin);
    }
}

ZorvPlugin::ZorvPlugin(ZorvPluginScript script) : AndroidObject(EntryClassName), script_(std::move(script)) {
    for (const auto& m : Methods()) {
        const MethodInfo* info = &m;
        DeclareMethod(std::string(m.Name), m.Params, m.Returns,
                      [this, info](const AndroidArgs& args) { return onCall(*info, args); });
    }
    worker_ = std::thread([this] { run(); });
}

ZorvPlugin::~ZorvPlugin() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (worker_.joinable()) worker_.join();
}

AndroidValue ZorvPlugin::onCall(const MethodInfo& method, const AndroidArgs& args) {
    const auto now = std::chrono::steady_clock::now();
    EngineLog::Info("[platform] ZorvPlugin." + loggedCall(method.Name, args));
    std::size_t index;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::string(method.Name), args});
        index = callCounts_[std::string(method.Name)]++;
    }
    if (method.Name == "SetCallBack") setCallBack(args);

    const ZorvScriptStep* step = script_.StepFor(method.Name, index);
    if (step && step->Error) throw AndroidBridgeError(*step->Error);
    if (step) {
        for (const auto& a : step->Answers) schedule(a, now);
    } else if (!method.DefaultAnswer.empty()) {
        ZorvScriptAnswer a;
        a.Answer = std::string(method.DefaultAnswer);
        schedule(a, now);
    }
    if (method.Returns == AndroidType::Bool) return AndroidValue(step ? step->Returns : true);
    return AndroidValue();
}

void ZorvPlugin::setCallBack(const AndroidArgs& args) {
    auto proxy = args.at(0).AsProxy();
    if (proxy && proxy->InterfaceName() != CallbackInterfaceName)
        throw AndroidBridgeError(fmt::format("SetCallBack: the proxy implements {0}, not {1}", proxy->InterfaceName(),
                                             CallbackInterfaceName));
    // A replay hands the recorded answers to the callback from the main thread.
    std::weak_ptr<AndroidProxy> weak = proxy;
    SessionTap::SetPlatformDeliverer([weak](const std::string& answer, const std::vector<Session::PlatformValue>& values) {
        if (auto callback = weak.lock()) invokeAnswer(*callback, answer, fromSession(values));
    });
    std::lock_guard lock(mutex_);
    callback_ = std::move(proxy);
}

void ZorvPlugin::SendAnswer(ZorvScriptAnswer answer) {
    if (AnswerArity(answer.Answer) == 0)
        throw AndroidBridgeError("The callback interface has no method " + answer.Answer);
    schedule(answer, std::chrono::steady_clock::now());
}

void ZorvPlugin::schedule(const ZorvScriptAnswer& answer, std::chrono::steady_clock::time_point from) {
    const auto due = from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(answer.Delay));
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        const auto at = pending_.emplace(due, answer);  // equal times keep their order
        first = at == pending_.begin();
    }
    // The worker sleeps until the earliest answer is due (or is busy sending
    // and looks again when done): only a new earliest answer changes that.
    if (first) wake_.notify_all();
}

void ZorvPlugin::run() {
    std::unique_lock lock(mutex_);
    std::vector<ZorvScriptAnswer> batch;
    for (;;) {
        if (stop_) return;
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Every answer already due leaves in one go: one lock for the lot.
        const auto now = std::chrono::steady_clock::now();
        const auto due = pending_.begin()->first;
        if (due > now) {
            wake_.wait_until(lock, due);
            continue;
        }
        batch.clear();
        const auto end = pending_.upper_bound(now);
        for (auto it = pending_.begin(); it != end; ++it) batch.push_back(std::move(it->second));
        pending_.erase(pending_.begin(), end);
        sending_ += batch.size();
        lock.unlock();
        for (const auto& answer : batch) send(answer);
        lock.lock();
        sending_ -= batch.size();
        idle_.notify_all();
    }
}

void ZorvPlugin::send(const ZorvScriptAnswer& answer) {
    std::shared_ptr<AndroidProxy> callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (!callback) {
        EngineLog::Warning("[platform] ZorvPlugin has no callback; " + answer.Answer + " dropped");
        return;
    }
    AndroidArgs values{AndroidValue(answer.Result), AndroidValue(answer.Payload)};
    if (AnswerArity(answer.Answer) == 3) values.emplace_back(answer.Third);
    // A recorded run delivers answers at a frame's start, where the recording can see them.
    std::weak_ptr<AndroidProxy> weak = callback;
    if (SessionTap::PlatformAnswer(answer.Answer, toSession(values),
                                   [weak](const std::string& name, const std::vector<Session::PlatformValue>& recorded) {
                                       if (auto cb = weak.lock()) invokeAnswer(*cb, name, fromSession(recorded));
                                   }))
        return;
    invokeAnswer(*callback, answer.Answer, values);
}

bool ZorvPlugin::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return stop_ || (pending_.empty() && sending_ == 0); });
}

std::vector<ZorvPlugin::RecordedCall> ZorvPlugin::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ZorvPlugin::RecordedCall> ZorvPlugin::CallsOf(std::string_view method) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedCall> out;
    for (const auto& c : calls_)
        if (c.Method == method) out.push_back(c);
    return out;
}

}  // namespace Tech::Velmo::Host

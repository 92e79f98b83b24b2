#pragma once
// The headless publisher plug-in behind the Android object bridge. It is
// registered under the build's plug-in entry class name (static
// "getInstance"), declares the plug-in's methods with their exact argument
// lists, records every call, and answers from a script (ZorvPluginScript) on
// a thread of its own, through the callback proxy handed to "SetCallBack",
// as a phone's plug-in does. Without a script every method that has an
// answer answers "success" with empty values.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/platform/AndroidBridge.h"
#include "host/Export.h"
#include "host/platform/ZorvPluginScript.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ZorvPlugin : public AndroidObject {
public:
    // Build settings: the plug-in's entry class and its callback interface.
    static const std::string EntryClassName;
    static const std::string CallbackInterfaceName;

    struct MethodInfo {
        std::string_view Name;
        std::vector<AndroidType> Params;
        AndroidType Returns;
        std::string_view DefaultAnswer;  // empty: the method sends no answer by default
    };
    // The plug-in's methods; null for an unknown name.
    static const MethodInfo* FindMethod(std::string_view name);
    static const std::vector<MethodInfo>& Methods();
    // How many values the callback interface's method takes (2 or 3); 0 when it has no such method.
    static int AnswerArity(std::string_view answerName);

    struct RecordedCall {
        std::string Method;
        AndroidArgs Args;
        // "Recharge(\"r\", \"i\", \"s\", \"t\")".
        std::string ToString() const { return FormatAndroidCall(Method, Args); }
    };

    // The instance "getInstance" gives; created without a script on first use.
    static std::shared_ptr<ZorvPlugin> Instance();
    // A fresh instance following `script` replaces the current one (which stops).
    static std::shared_ptr<ZorvPlugin> Install(ZorvPluginScript script = {});
    // Stops and drops the instance (before the process ends, and between tests).
    static void Shutdown();

    explicit ZorvPlugin(ZorvPluginScript script = {});
    ~ZorvPlugin() override;

    std::vector<RecordedCall> Calls() const;
    std::vector<RecordedCall> CallsOf(std::string_view method) const;

    // Sends an answer from the plug-in's thread after its delay, as the
    // plug-in's own screens do (an account switched there).
    void SendAnswer(ZorvScriptAnswer answer);
    // Waits until every answer scheduled so far has been sent; false on timeout.
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The thread the answers come from.
    std::thread::id AnswerThreadId() const { return worker_.get_id(); }

private:
    AndroidValue onCall(const MethodInfo& method, const AndroidArgs& args);
    void setCallBack(const AndroidArgs& args);
    void schedule(const ZorvScriptAnswer& answer, std::chrono::steady_clock::time_point from);
    void run();
    void send(const ZorvScriptAnswer& answer);

    ZorvPluginScript script_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<RecordedCall> calls_;
    std::map<std::string, std::size_t, std::less<>> callCounts_;
    std::multimap<std::chrono::steady_clock::time_point, ZorvScriptAnswer> pending_;
    std::shared_ptr<AndroidProxy> callback_;
    std::size_t sending_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace Tech::Velmo::Host

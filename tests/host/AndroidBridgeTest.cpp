// The Android object bridge and the headless publisher plug-in behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "host/platform/AndroidBridge.h"
#include "host/core/EngineLog.h"
#include "host/platform/ZorvPlugin.h"

using namespace Tech::Velmo::Host;

namespace {

// A proxy for the plug-in's callback interface that keeps what it was told and on which thread.
class RecordingProxy : public AndroidProxy {
public:
    // The four answers in the loop take two arguments and LoginResponse alone takes three, so an
    // Invoke with another count finds no method. The default interface name is the one SetCallBack
    // accepts; a test passes a different name to get a proxy that is refused.
    explicit RecordingProxy(std::string interfaceName = ZorvPlugin::CallbackInterfaceName)
        : AndroidProxy(std::move(interfaceName)) {
        // BindBySocialResponse must stay out of this list, because
        // RecordsExactCallsAndAnswersSuccessOnItsOwnThread expects its answer to fail with a log
        // entry. The lambda copies only the pointer `name`, which is fine as it points to a string
        // literal that lives as long as the program.
        for (const char* name : {"InitResponse", "LogoutResponse", "RechargeResponse", "QueryPriceResponse"})
            DeclareMethod(name, 2, [this, name](const AndroidArgs& a) { keep(name, a); });
        DeclareMethod("LoginResponse", 3, [this](const AndroidArgs& a) { keep("LoginResponse", a); });
    }
    // One received call: its text as FormatAndroidCall writes it, and the thread its handler ran
    // on.
    struct Got {
        std::string text;
        std::thread::id thread;
    };
    // Returns a copy made under the lock, since answers come in on the plug-in's thread while the
    // test thread reads. Callers can walk the result without holding anything.
    std::vector<Got> Received() const {
        std::lock_guard lock(mutex);
        return got;
    }
    // Must not lock `mutex` itself: Received() takes it, and a std::mutex cannot be locked twice
    // by one thread.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& g : Received()) out.push_back(g.text);
        return out;
    }

private:
    // Runs inside the declared handlers, on whichever thread invokes the proxy, so the id stored
    // here is that of the delivering thread.
    void keep(const char* name, const AndroidArgs& a) {
        std::lock_guard lock(mutex);
        got.push_back({FormatAndroidCall(name, a), std::this_thread::get_id()});
    }
    mutable std::mutex mutex;
    std::vector<Got> got;
};

// A small bridge object with two overloads of Hello and one method that gives a bool. The order in
// which the overloads are declared shows up in the expected error text, which lists Hello(String)
// before Hello(String, int).
class Greeter : public AndroidObject {
public:
    Greeter() : AndroidObject("test.Greeter") {
        DeclareMethod("Hello", {AndroidType::String}, AndroidType::Void, [](const AndroidArgs&) { return AndroidValue(); });
        DeclareMethod("Hello", {AndroidType::String, AndroidType::Int}, AndroidType::Void,
                      [](const AndroidArgs&) { return AndroidValue(); });
        DeclareMethod("IsOpen", {}, AndroidType::Bool, [](const AndroidArgs&) { return AndroidValue(true); });
    }
};

ZorvPluginScript script(std::string_view json) { return ZorvPluginScript::Parse(json); }

struct ZorvPluginTest : ::testing::Test {
    // googletest calls this before the fixture's members are destroyed, so the proxy and the log
    // capture still exist while the plug-in shuts down.
    void TearDown() override { ZorvPlugin::Shutdown(); }
    // A fresh plug-in with `json`, reached through its entry class as the bridge's users do.
    std::shared_ptr<AndroidObject> Start(std::string_view json = "{}") {
        plugin = ZorvPlugin::Install(script(json));
        // The static lookup has to give back the very object that Install returned; tests then use
        // `object` for bridge calls and `plugin` for looking at the recorded ones.
        auto object = AndroidBridge::CallStatic(ZorvPlugin::EntryClassName, "getInstance");
        EXPECT_EQ(object, plugin);
        // This call is recorded like any other, so Calls() begins with SetCallBack after Start().
        object->Call("SetCallBack", {AndroidValue(std::static_pointer_cast<AndroidProxy>(proxy))});
        return object;
    }
    ScopedEngineLogCapture engineLog;
    std::shared_ptr<ZorvPlugin> plugin;
    std::shared_ptr<RecordingProxy> proxy = std::make_shared<RecordingProxy>();
};

}  // namespace

TEST(AndroidBridgeTest, UnknownClassMethodOrArgumentListIsAClearError) {
    // Only a create that takes one String is registered, which is why create(int) below is
    // answered with "it has create(String)".
    AndroidBridge::RegisterStatic("test.Greeter", "create", {AndroidType::String},
                                  [](const AndroidArgs&) -> std::shared_ptr<AndroidObject> { return std::make_shared<Greeter>(); });
    auto greeter = AndroidBridge::CallStatic("test.Greeter", "create", {AndroidValue("x")});
    ASSERT_TRUE(greeter);
    EXPECT_NO_THROW(greeter->Call("Hello", {AndroidValue("a")}));
    EXPECT_NO_THROW(greeter->Call("Hello", {AndroidValue(), AndroidValue(7)}));  // null fits a String
    EXPECT_TRUE(greeter->CallBool("IsOpen"));

    // `message` is a part of the expected error text, not all of it: the Hello(String, boolean)
    // case, for example, leaves out whatever follows the class name.
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The cases go from the unknown class, through unknown methods and argument lists that fit no
    // overload, to results and values read as the wrong type. CallBool on Hello("a") finds its
    // method but fails because that overload is declared void.
    const std::vector<Case> cases = {
        {[] { AndroidBridge::CallStatic("test.Nobody", "create"); }, "No class test.Nobody"},
        {[] { AndroidBridge::CallStatic("test.Greeter", "make"); }, "No static method make on class test.Greeter"},
        {[] { AndroidBridge::CallStatic("test.Greeter", "create", {AndroidValue(3)}); },
         "No static method create(int) on class test.Greeter; it has create(String)"},
        {[&] { greeter->Call("Bye"); }, "No method Bye on class test.Greeter"},
        {[&] { greeter->Call("Hello", {AndroidValue(1)}); },
         "No method Hello(int) on class test.Greeter; it has Hello(String), Hello(String, int)"},
        {[&] { greeter->Call("Hello", {AndroidValue("a"), AndroidValue(true)}); },
         "No method Hello(String, boolean) on class test.Greeter"},
        {[&] { greeter->CallBool("Hello", {AndroidValue("a")}); }, "Method Hello(String) of class test.Greeter gives void, not boolean"},
        {[] { RecordingProxy().Invoke("LoginResponse", {AndroidValue("success"), AndroidValue("")}); },
         "Proxy for tech.velmo.zorv.IZorvCallback has no method LoginResponse with 2 argument(s)"},
        {[] { AndroidValue(5).AsString(); }, "Bridge value 5 is not a String"},
    };
    // A call that returns normally reaches ADD_FAILURE. Only AndroidBridgeError is caught here, so
    // an exception of another type also fails the test.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error, expected: " << c.message;
        } catch (const AndroidBridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(AndroidBridgeTest, ValuesShowTheirKinds) {
    auto proxy = std::make_shared<RecordingProxy>();
    // Strings are shown in quotes with inner quotes escaped, so the text \"null\" and a null value
    // cannot be mixed up in a recorded call.
    EXPECT_EQ(FormatAndroidCall("M", {AndroidValue("a \"q\""), AndroidValue(-3), AndroidValue(false), AndroidValue(),
                                      AndroidValue(std::static_pointer_cast<AndroidProxy>(proxy))}),
              "M(\"a \\\"q\\\"\", -3, false, null, <proxy tech.velmo.zorv.IZorvCallback>)");
    // Null reads as an empty string, while a value of another kind, such as the 5 in the test
    // above, throws from AsString.
    EXPECT_EQ(AndroidValue().AsString(), "");
    // Ints and bools do not convert into each other in either direction, but null fits a Proxy
    // parameter just as it fits a String one.
    EXPECT_FALSE(AndroidValue(1).Fits(AndroidType::Bool));
    EXPECT_FALSE(AndroidValue(true).Fits(AndroidType::Int));
    EXPECT_TRUE(AndroidValue().Fits(AndroidType::Proxy));
}

TEST_F(ZorvPluginTest, RecordsExactCallsAndAnswersSuccessOnItsOwnThread) {
    auto object = Start();
    object->Call("Init", {AndroidValue(3)});
    object->Call("Login");
    object->Call("Recharge", {AndroidValue("ref"), AndroidValue("gem_1"), AndroidValue("s1"), AndroidValue("gp")});
    object->Call("BindBySocial", {AndroidValue("google"), AndroidValue(true)});
    EXPECT_TRUE(object->CallBool("ShareLink", {AndroidValue("https://example.com/")}));
    // Answers are delivered on another thread, so the test has to wait for them before it reads
    // the proxy or the log.
    ASSERT_TRUE(plugin->WaitIdle());

    std::vector<std::string> calls;
    for (const auto& c : plugin->Calls()) calls.push_back(c.ToString());
    // Without a script, ShareLink gives true and sends no answer: it is in this list of calls but
    // has no counterpart among the received texts.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetCallBack(<proxy tech.velmo.zorv.IZorvCallback>)", "Init(3)", "Login()",
                                               "Recharge(\"ref\", \"gem_1\", \"s1\", \"gp\")", "BindBySocial(\"google\", true)",
                                               "ShareLink(\"https://example.com/\")"}));
    // BindBySocialResponse is not a method of this proxy: logged by the plug-in, nothing breaks.
    EXPECT_EQ(proxy->Texts(), (std::vector<std::string>{"InitResponse(\"success\", \"\")", "LoginResponse(\"success\", \"\", \"\")",
                                                        "RechargeResponse(\"success\", \"\")"}));
    EXPECT_EQ(engineLog->Count("ZorvPlugin answer BindBySocialResponse failed: Proxy for"), 1u);
    // Each answer must come from the plug-in's one answer thread and not from inside the Call that
    // caused it.
    for (const auto& g : proxy->Received()) {
        EXPECT_NE(g.thread, std::this_thread::get_id());
        EXPECT_EQ(g.thread, plugin->AnswerThreadId());
    }
    // The plug-in refuses what its methods do not take.
    EXPECT_THROW(object->Call("Init", {AndroidValue("3")}), AndroidBridgeError);
    EXPECT_THROW(object->Call("Login", {AndroidValue("x")}), AndroidBridgeError);
}

TEST_F(ZorvPluginTest, FollowsTheScriptStepByStep) {
    // A method has either one step or an array of steps, one per call. Fields left out of an
    // answer take defaults: {"payload": "order-1"} arrives as ("success", "order-1") and
    // {"result": "cancel"} as ("cancel", ""). "answer" sends the answer to another callback
    // method, "delay" is in seconds, "returns" sets the result of the call and "error" makes it
    // throw.
    auto object = Start(R"({
        "Recharge": [{"answers": [{"result": "failed", "payload": "declined"}, {"payload": "order-1", "delay": 0.02}]},
                     {"answers": [{"result": "cancel"}]}],
        "QueryPriceInfo": {"answers": [{"payload": "slow", "delay": 0.08}, {"answer": "LogoutResponse", "payload": "fast"}]},
        "Login": {"answers": [{"payload": "tok", "third": "vip"}, {"result": "cancel", "third": "guest"}]},
        "Logout": {"answers": []},
        "ShareLink": {"returns": false},
        "AdjustPurchaseEvent": {"error": "tracker offline"}
    })");
    object->Call("Recharge", {AndroidValue("a"), AndroidValue("b"), AndroidValue("c"), AndroidValue("d")});
    // The first step's second answer comes 0.02 s late. Without this wait the undelayed cancel of
    // the next call could overtake order-1 and change the expected order.
    ASSERT_TRUE(plugin->WaitIdle());
    object->Call("Recharge", {AndroidValue("a"), AndroidValue("b"), AndroidValue("c"), AndroidValue("d")});
    object->Call("Recharge", {AndroidValue("a"), AndroidValue("b"), AndroidValue("c"), AndroidValue("d")});  // the last step repeats
    ASSERT_TRUE(plugin->WaitIdle());
    object->Call("QueryPriceInfo", {AndroidValue("gem_1"), AndroidValue("gp")});
    ASSERT_TRUE(plugin->WaitIdle());
    object->Call("Login");
    // Its answer list is empty, so this call sends nothing. The single LogoutResponse expected
    // below comes from the QueryPriceInfo step.
    object->Call("Logout");
    ASSERT_TRUE(plugin->WaitIdle());
    EXPECT_FALSE(object->CallBool("ShareLink", {AndroidValue("https://example.com/")}));
    try {
        // The scripted error text becomes the whole message of the exception, hence the exact
        // comparison below.
        object->Call("AdjustPurchaseEvent", {AndroidValue(199), AndroidValue(false)});
        ADD_FAILURE() << "the scripted failure did not happen";
    } catch (const AndroidBridgeError& e) {
        EXPECT_STREQ(e.what(), "tracker offline");
    }
    EXPECT_EQ(proxy->Texts(), (std::vector<std::string>{
                                  "RechargeResponse(\"failed\", \"declined\")",
                                  "RechargeResponse(\"success\", \"order-1\")",
                                  "RechargeResponse(\"cancel\", \"\")",
                                  "RechargeResponse(\"cancel\", \"\")",
                                  "LogoutResponse(\"success\", \"fast\")",  // a shorter delay arrives first
                                  "QueryPriceResponse(\"success\", \"slow\")",
                                  "LoginResponse(\"success\", \"tok\", \"vip\")",
                                  "LoginResponse(\"cancel\", \"\", \"guest\")",
                              }));
    EXPECT_EQ(plugin->CallsOf("AdjustPurchaseEvent").size(), 1u);  // failed calls are recorded too
}

TEST_F(ZorvPluginTest, CallbackOfAnotherInterfaceIsRefusedAndAnswersWithoutOneAreDropped) {
    // Start() is not used here because it would set a valid callback.
    plugin = ZorvPlugin::Install();
    auto other = std::make_shared<RecordingProxy>("test.OtherCallback");
    // The refused proxy must not be kept: the Login that follows finds no callback, so its answer
    // is dropped with a log entry and `other` receives nothing.
    EXPECT_THROW(plugin->Call("SetCallBack", {AndroidValue(std::static_pointer_cast<AndroidProxy>(other))}), AndroidBridgeError);
    plugin->Call("Login");
    ASSERT_TRUE(plugin->WaitIdle());
    EXPECT_TRUE(other->Texts().empty());
    EXPECT_EQ(engineLog->Count("ZorvPlugin has no callback; LoginResponse dropped"), 1u);
    // A wrong answer name is reported to the caller of SendAnswer at once, unlike a missing
    // callback, which is only logged.
    EXPECT_THROW(plugin->SendAnswer({"NoSuchResponse"}), AndroidBridgeError);
}

TEST_F(ZorvPluginTest, PasswordNeverReachesTheEngineLog) {
    auto object = Start();
    object->Call("LoginByZorv", {AndroidValue("hero@example.com"), AndroidValue("hunter2-secret")});
    ASSERT_EQ(plugin->CallsOf("LoginByZorv").size(), 1u);
    // The recorded call keeps the real argument, while the log entry checked next shows "***" in
    // its place.
    EXPECT_EQ(plugin->CallsOf("LoginByZorv")[0].Args[1], AndroidValue("hunter2-secret"));  // the plug-in gets it
    EXPECT_EQ(engineLog->Count("ZorvPlugin.LoginByZorv(\"hero@example.com\", \"***\")"), 1u);
    // Looks for the first part of the password only, so a log entry with a shortened form of it
    // would be found too.
    EXPECT_EQ(engineLog->Count("hunter2"), 0u);
}

TEST_F(ZorvPluginTest, PluginAnswersFromOtherScreensAndStopsCleanly) {
    Start(R"({"Login": {"answers": [{"delay": 3600}]}})");
    // Sends an answer that no call asked for. The values are the callback method, the result, the
    // payload and the third argument; the scripted delay of Login does not apply to it.
    plugin->SendAnswer({"LoginResponse", "success", "switched", "member"});
    ASSERT_TRUE(plugin->WaitIdle());
    EXPECT_EQ(proxy->Texts(), (std::vector<std::string>{"LoginResponse(\"success\", \"switched\", \"member\")"}));
    plugin->Call("Login");  // an answer an hour away must not hold up the shutdown
    // The hour-long answer is still pending, so the wait has to give up after 20 ms and return
    // false.
    EXPECT_FALSE(plugin->WaitIdle(std::chrono::milliseconds(20)));
    auto start = std::chrono::steady_clock::now();
    // Drops the fixture's own handle first, so that the test no longer holds the plug-in when it
    // is shut down. TearDown calls Shutdown once more afterwards, so a repeated call has to be
    // harmless.
    plugin.reset();
    ZorvPlugin::Shutdown();
    // Five seconds leaves room for a slow machine and is still far below the 3600 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

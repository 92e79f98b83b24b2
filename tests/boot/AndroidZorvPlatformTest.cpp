// The Android platform bridge against the headless publisher plug-in.
#include <atomic>

#include "boot/platform/AndroidZorvPlatformSDK.h"
#include "boot/platform/PlatformManager.h"
#include "host/platform/PlatformCallLog.h"
#include "tests/boot/ZorvPlatformFixture.h"

using namespace Tech::Velmo::Host;
using Severity = Tech::Velmo::Host::EngineLogSeverity;

namespace {

// Pairs the bridge with a scripted plug-in. Requests go from `sdk` to `plugin`, answers come back
// at the next beat, and handlers append to `got`, so one comparison checks the order, the number
// and the content of the callbacks.
class AndroidZorvPlatformTest : public velmo::test::ZorvPlatformApp {
protected:
    // The bridge is released before the plug-in it talks to, and both before the base fixture
    // takes down what they run on.
    void TearDown() override {
        sdk.reset();
        plugin.reset();
        ZorvPlatformApp::TearDown();
    }
    // The plug-in must be installed before Init, because Init hands the callback proxy to it.
    // Calling Begin again replaces both objects, so a test can start over with a new script and a
    // bridge that remembers nothing.
    void Begin(std::string_view script = "{}") {
        plugin = ZorvPlugin::Install(ZorvPluginScript::Parse(script));
        sdk = std::make_shared<AndroidZorvPlatformSDK>();
        sdk->Init();
    }
    // The plug-in has sent everything it was asked for, and the next beat has delivered it.
    void Settle() {
        // Waiting comes first: a Step taken while the plug-in is still sending could miss an
        // answer. A failed ASSERT here leaves only Settle, and the calling test goes on.
        ASSERT_TRUE(plugin->WaitIdle());
        Step();
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const auto& c : plugin->Calls()) out.push_back(c.ToString());
        return out;
    }
    // Sends an answer that no request asked for, as the plug-in's own screens can. Tests use it to
    // find out whether a handler is still registered.
    void Answer(std::string name, std::string result, std::string payload = "", std::string third = "") {
        plugin->SendAnswer({std::move(name), std::move(result), std::move(payload), std::move(third)});
    }

    std::shared_ptr<ZorvPlugin> plugin;
    std::shared_ptr<AndroidZorvPlatformSDK> sdk;
    std::vector<std::string> got;
};

std::string yes(bool b) { return b ? "True" : "False"; }

}  // namespace

// Makes each request once and compares the plug-in's whole call list, so an extra, missing or
// reordered call fails as well as a wrong argument.
TEST_F(AndroidZorvPlatformTest, RequestsCallThePluginWithItsExactArguments) {
    Begin(R"({"ShareLink": {"returns": true}})");
    sdk->Init();  // a second Init hands over nothing new
    sdk->SDKInit(3);
    sdk->SDKLogin();
    sdk->SDKLoginBySocial("facebook");
    sdk->SDKLoginByZorv("hero", "pw");
    sdk->SDKLogout();
    sdk->SDKSwitchAcount();
    sdk->SDKShowUserCenter();
    sdk->SDKRecharge("ref-1", "gem_1", "s7", "gp");
    sdk->SDKQueryPrice("gem_1,gem_2", "gp");
    sdk->SDKSetLanguage(2);
    sdk->BindEmail();
    sdk->BindFacebook();
    sdk->BindBySocial("google", nullptr, true);
    sdk->CheckBindFacebook();
    sdk->GetAdjustAdid();
    sdk->AdjustCustomEvent("ev_token");
    sdk->AdjustPurchaseEvent(199, true);
    sdk->ShowFAQs("{\"faq\":1}");
    // Without an argument the plug-in receives null, not an empty string; the expected list tells
    // the two apart.
    sdk->ShowFAQs();
    sdk->ShowConversation("{}");
    // This call and CheckBindSocialStatus below have no entry in the expected list, which shows
    // that neither reaches the plug-in.
    sdk->AdjustSDKInit();
    sdk->CheckBindSocialStatus([&](bool, const std::string&) { got.push_back("answered"); });
    // The result is true because the script makes the plug-in return true. The host is passed on
    // in lower case.
    EXPECT_TRUE(sdk->ShareLink("https://Example.com/x"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SetCallBack(<proxy " + AndroidZorvPlatformSDK::CallbackInterfaceName + ">)",
                           "Init(3)",
                           "Login()",
                           "LoginBySocial(\"facebook\")",
                           "LoginByZorv(\"hero\", \"pw\")",
                           "Logout()",
                           "SwitchAccount()",
                           "ShowUserCenter()",
                           "Recharge(\"ref-1\", \"gem_1\", \"s7\", \"gp\")",
                           "QueryPriceInfo(\"gem_1,gem_2\", \"gp\")",
                           "SetLanguage(2)",
                           "BindEmail()",
                           "BindFacebook()",
                           "BindBySocial(\"google\", true)",
                           "CheckBindFacebook()",
                           "GetAdjustAdid()",
                           "AdjustCustomEvent(\"ev_token\")",
                           "AdjustPurchaseEvent(199, true)",
                           "ShowFAQs(\"{\\\"faq\\\":1}\")",
                           "ShowFAQs(null)",
                           "ShowConversation(\"{}\")",
                           "ShareLink(\"https://example.com/x\")",
                       }));
    // `line + 2` skips the leading "] " of each entry, so "] Init" is looked up as "Init" behind
    // the coloured tag. The check is for at least one line, because a text such as "SDKLogin" is
    // also the beginning of "SDKLoginBySocial".
    for (const char* line : {"] Init", "] SDKInit", "] SDKLogin", "] SDKLoginBySocial", "] SDKLoginByZorv", "] SDKLogout",
                             "] SDKSwitchAccount", "] SDKShowUserCenter",
                             "] SDKRecharge: referenceId-ref-1, id-gem_1, serverId-s7, type-gp", "] SDKQueryPrice",
                             "] SDKSetLanguage", "] BindEmail", "] BindFacebook", "] BindBySocial", "] CheckBindFacebook",
                             "] GetAdjustAdid", "] AdjustCustomEvent: ev_token",
                             "] AdjustPurchaseEvent: revenueCents-199, isThirdPay-True", "] ShowFAQs: {\"faq\":1}",
                             "] ShowConversation: {}", "] ShareLink: https://example.com/x"})
        EXPECT_GE(Logged(std::string("<color=cyan>[AndroidZorvPlatformSDK]</color> ") + (line + 2), Severity::Information), 1u)
            << line;
    Settle();
    EXPECT_TRUE(got.empty());  // CheckBindSocialStatus is not answered on this platform

    // Clearing first makes the count below cover just the two page openings.
    PlatformCallLog::Clear();
    sdk->GotoRatePage();
    sdk->OpenURL("https://example.invalid/help");
    auto opened = PlatformCallLog::CallsOf("System", "OpenURL");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].Args[0], AndroidZorvPlatformSDK::RateLink);
    EXPECT_EQ(opened[0].Args[0].rfind("market://", 0), 0u);
    EXPECT_EQ(opened[1].Args[0], "https://example.invalid/help");
    PlatformCallLog::Clear();
}

// Each case has a plug-in script, a request and the texts its handler must produce. A new answer
// type can be covered by adding a row.
TEST_F(AndroidZorvPlatformTest, EachAnswerReachesItsHandlerWithItsMeaning) {
    struct Case {
        std::string script;
        std::function<void(AndroidZorvPlatformSDK&, std::vector<std::string>&)> request;
        std::vector<std::string> expected;
    };
    // Builds a handler that keeps a reference to `out`, so the vector has to outlive the request.
    // The fixture's `got` does.
    auto onBool = [](std::vector<std::string>& out) { return [&out](bool b) { out.push_back(yes(b)); }; };
    // The quotes make an empty answer visible: it is recorded as '' and can be told from a handler
    // that never ran.
    auto onText = [](std::vector<std::string>& out) { return [&out](const std::string& s) { out.push_back("'" + s + "'"); }; };
    // An answer without "result" counts as success. The rows show that the payload matters only on
    // success for prices, the Adjust id and the Facebook check: a cancelled check with payload "1"
    // still gives False. BindBySocial and LoginBySocial instead hand result and payload through
    // unchanged.
    const std::vector<Case> cases = {
        {R"({"Init": {"answers": [{"payload": "init-data"}]}})", [&](auto& s, auto& o) { s.SDKInit(1, onBool(o)); }, {"True"}},
        {R"({"Init": {"answers": [{"result": "cancel"}]}})", [&](auto& s, auto& o) { s.SDKInit(1, onBool(o)); }, {"False"}},
        {R"({"Logout": {"answers": [{"result": "success"}]}})", [&](auto& s, auto& o) { s.SDKLogout(onBool(o)); }, {"True"}},
        {R"({"Logout": {"answers": [{"result": "cancel"}]}})", [&](auto& s, auto& o) { s.SDKLogout(onBool(o)); }, {"False"}},
        {R"({"Recharge": {"answers": [{"payload": "order-9"}]}})",
         [&](auto& s, auto& o) { s.SDKRecharge("r", "i", "s", "t", onBool(o)); }, {"True"}},
        {R"({"QueryPriceInfo": {"answers": [{"payload": "[{\"id\":\"gem_1\"}]"}]}})",
         [&](auto& s, auto& o) { s.SDKQueryPrice("gem_1", "gp", onText(o)); }, {"'[{\"id\":\"gem_1\"}]'"}},
        {R"({"QueryPriceInfo": {"answers": [{"result": "cancel", "payload": "x"}]}})",
         [&](auto& s, auto& o) { s.SDKQueryPrice("gem_1", "gp", onText(o)); }, {"''"}},
        {R"({"BindFacebook": {"answers": [{"result": "cancel"}]}})", [&](auto& s, auto& o) { s.BindFacebook(onBool(o)); }, {"False"}},
        {R"({"CheckBindFacebook": {"answers": [{"payload": "1"}]}})", [&](auto& s, auto& o) { s.CheckBindFacebook(onBool(o)); }, {"True"}},
        {R"({"CheckBindFacebook": {"answers": [{"payload": "0"}]}})", [&](auto& s, auto& o) { s.CheckBindFacebook(onBool(o)); }, {"False"}},
        {R"({"CheckBindFacebook": {"answers": [{"result": "cancel", "payload": "1"}]}})",
         [&](auto& s, auto& o) { s.CheckBindFacebook(onBool(o)); }, {"False"}},
        {R"({"BindBySocial": {"answers": [{"result": "cancel", "payload": "conflict"}]}})",
         [&](auto& s, auto& o) { s.BindBySocial("google", [&o](const std::string& r, const std::string& p) { o.push_back(r + "|" + p); }); },
         {"cancel|conflict"}},
        {R"({"GetAdjustAdid": {"answers": [{"payload": "adid-7"}]}})", [&](auto& s, auto& o) { s.GetAdjustAdid(onText(o)); }, {"'adid-7'"}},
        {R"({"GetAdjustAdid": {"answers": [{"result": "failed", "payload": "adid-7"}]}})",
         [&](auto& s, auto& o) { s.GetAdjustAdid(onText(o)); }, {"''"}},
        {R"({"LoginBySocial": {"answers": [{"result": "cancel", "payload": "p", "third": "m"}]}})",
         [&](auto& s, auto& o) {
             s.SDKLoginBySocial("apple", [&o](const std::string& r, const std::string& p, const std::string& m) { o.push_back(r + "|" + p + "|" + m); });
         },
         {"cancel|p|m"}},
    };
    for (const auto& c : cases) {
        // A new bridge per case is needed, not just tidy: after a successful SDKInit the same
        // bridge answers later ones by itself, so the second row would give True instead of False.
        Begin(c.script);
        got.clear();
        c.request(*sdk, got);
        EXPECT_TRUE(got.empty()) << c.script;  // never before the beat
        Settle();
        EXPECT_EQ(got, c.expected) << c.script;
    }
}

// The purchase payload is stored although the purchase failed, so "SDKRechargeMsg" being set does
// not mean that anything was bought.
TEST_F(AndroidZorvPlatformTest, SettingsKeepTheInitAndPurchasePayloads) {
    Begin(R"({"Init": {"answers": [{"payload": "init-data"}]}, "Recharge": {"answers": [{"result": "failed", "payload": "declined"}]}})");
    sdk->SDKInit(0);  // without callbacks the setting is still written
    sdk->SDKRecharge("r", "i", "s", "t");
    Settle();
    EXPECT_EQ(PlayerPrefs::GetString("SDKInitMsg"), "init-data");
    EXPECT_EQ(PlayerPrefs::GetString("SDKRechargeMsg"), "declined");
    EXPECT_TRUE(sdk->IsSDKInited());
}

TEST_F(AndroidZorvPlatformTest, SDKInitAfterSuccessAnswersAtOnceWithoutAPluginCall) {
    // The outer list holds one step per request. This single step sends two answers to the one
    // Init call.
    Begin(R"({"Init": [{"answers": [{"result": "failed"}, {"result": "success"}]}]})");
    sdk->SDKInit(4, [&](bool ok) { got.push_back(yes(ok)); });
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"False", "True"}));  // the failed answer kept the handler
    EXPECT_TRUE(sdk->IsSDKInited());
    got.clear();
    sdk->SDKInit(4, [&](bool ok) { got.push_back(yes(ok)); });
    // No Settle comes before this check, so the handler must have run inside SDKInit itself,
    // unlike answers from the plug-in, which wait for a beat.
    EXPECT_EQ(got, (std::vector<std::string>{"True"}));
    EXPECT_EQ(plugin->CallsOf("Init").size(), 1u);
}

// There is one handler slot for price requests. Both requests reach the plug-in before any answer
// is delivered, so the second handler has already replaced the first. Answer "first" then goes to
// caller 2 and empties the slot, and caller 1 is never called.
TEST_F(AndroidZorvPlatformTest, NewerRequestReplacesAPendingHandler) {
    Begin(R"({"QueryPriceInfo": [{"answers": [{"payload": "first"}]}, {"answers": [{"payload": "second"}]}]})");
    sdk->SDKQueryPrice("a", "gp", [&](const std::string& p) { got.push_back("caller 1 got " + p); });
    sdk->SDKQueryPrice("b", "gp", [&](const std::string& p) { got.push_back("caller 2 got " + p); });
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"caller 2 got first"}));
    // The second answer found no handler: logged and dropped.
    EXPECT_EQ(Logged("[AndroidZorvPlatformCallback]</color> QueryPriceResponse success: second", Severity::Information), 1u);
}

// A failed answer leaves the handler registered, while cancel removes it. The two scripted answers
// therefore both call it, and the later success finds nobody and is only logged.
TEST_F(AndroidZorvPlatformTest, FailedAnswerKeepsItsHandlerUntilAnotherAnswer) {
    Begin(R"({"Recharge": {"answers": [{"result": "failed", "payload": "declined"}, {"result": "cancel", "payload": "back"}]}})");
    sdk->SDKRecharge("r", "i", "s", "t", [&](bool ok) { got.push_back(yes(ok)); });
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"False", "False"}));
    Answer("RechargeResponse", "success", "late");
    Settle();
    EXPECT_EQ(got.size(), 2u);  // the cancel answer removed it
    // The severity follows the result: failed is an error, cancel a warning, success plain
    // information. These counts must be taken before the second purchase, which logs the same
    // failed and cancel lines again.
    EXPECT_EQ(Logged("RechargeResponse failed: declined", Severity::Error), 1u);
    EXPECT_EQ(Logged("RechargeResponse cancel: back", Severity::Warning), 1u);
    EXPECT_EQ(Logged("RechargeResponse success: late", Severity::Information), 1u);

    got.clear();
    // The script gives Recharge a single step, which serves this request too: failed, then cancel.
    // The handler is gone again by the time "paid" arrives.
    sdk->SDKRecharge("r", "i", "s", "t", [&](bool ok) { got.push_back(yes(ok)); });
    ASSERT_TRUE(plugin->WaitIdle());
    Step();
    Answer("RechargeResponse", "success", "paid");
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"False", "False"}));  // the repeated step
}

// Login handlers are not used up by an answer, whatever its result, because the plug-in can log a
// player in again from its own screens. They end only when a newer login request replaces them.
TEST_F(AndroidZorvPlatformTest, LoginHandlersStayForEveryLaterLoginAnswer) {
    Begin(R"({"Login": {"answers": [{"payload": "t1", "third": "a"}, {"payload": "t2", "third": "b"}]}})");
    sdk->SDKLogin([&](const std::string& r, const std::string& p, const std::string& m) { got.push_back("login " + r + " " + p + " " + m); });
    Settle();
    Answer("LoginResponse", "failed", "t3", "c");  // the plug-in's own screens
    Settle();
    // Takes over the login slot, so from here on no "login" entries appear. LoginBySocial is not
    // in the script and gets the default answer, success with empty values, hence the bare "social
    // success ".
    sdk->SDKLoginBySocial("google", [&](const std::string& r, const std::string& p, const std::string&) { got.push_back("social " + r + " " + p); });
    Settle();
    Answer("LoginResponse", "success", "t5");
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"login success t1 a", "login success t2 b", "login failed t3 c", "social success ",
                                             "social success t5"}));
    // This line stems from the unrequested "t5" answer: it is logged under the request that
    // registered the handler, and the two-byte payload is shown by its length only.
    EXPECT_EQ(Logged("[AndroidZorvPlatformSDK]</color> SDKLoginBySocial: ret-success, msg-<2 bytes: ...>, memberType-", Severity::Information),
              1u);
}

// A switch has no answer type of its own: it is served by login answers, and the login handler
// hears each of them first.
TEST_F(AndroidZorvPlatformTest, SwitchAccountIsServedByTheNextLoginAnswer) {
    // Login gets no answers, so its handler is simply waiting when the switch begins. The failed
    // answer gives the switch an empty payload and keeps its handler, the success delivers
    // "new-token" and removes it, and "later" reaches the login handler alone.
    Begin(R"({"Login": {"answers": []}, "SwitchAccount": [{"answers": [{"result": "failed"}, {"payload": "new-token", "third": "vip"}]},
                                 {"answers": [{"result": "cancel"}]}]})");
    sdk->SDKLogin([&](const std::string& r, const std::string& p, const std::string&) { got.push_back("login " + r + " " + p); });
    sdk->SDKSwitchAcount([&](const std::string& p) { got.push_back("switch '" + p + "'"); });
    Settle();
    Answer("LoginResponse", "success", "later");
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"login failed ", "switch ''", "login success new-token", "switch 'new-token'",
                                             "login success later"}));
    EXPECT_EQ(Logged("[AndroidZorvPlatformSDK]</color> SDKSwitchAcount ret-success, msg-<9 bytes: ne...>", Severity::Information), 1u);

    // Without a login handler the switch is still answered; a throwing login handler does not cost it its answer.
    got.clear();
    sdk->SDKLogin([&](const std::string&, const std::string&, const std::string&) { throw std::runtime_error("game bug"); });
    // Uses the second SwitchAccount step, a cancel, which also reports an empty payload. The login
    // handler throws before the switch handler gets its turn, and the exception is logged instead
    // of ending the delivery.
    sdk->SDKSwitchAcount([&](const std::string& p) { got.push_back("switch '" + p + "'"); });
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{"switch ''"}));
    EXPECT_EQ(Logged("LoginResponse handler failed **** ", Severity::Error), 1u);
}

// Handlers and the plug-in get credentials in full, while the engine log may hold only a masked
// form.
TEST_F(AndroidZorvPlatformTest, CredentialsStayOutOfTheLog) {
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.SESSION-SECRET-0123456789";
    // The raw string is closed and reopened to splice the token into the JSON; this works because
    // the token has no character that JSON would need escaped.
    Begin(R"({"LoginByZorv": {"answers": [{"payload": ")" + token + R"(", "third": "vip"}]}})");
    sdk->SDKLoginByZorv("hero@example.com", "hunter2-password", [&](const std::string&, const std::string& p, const std::string&) { got.push_back(p); });
    Settle();
    EXPECT_EQ(got, (std::vector<std::string>{token}));  // the game gets the whole token
    // The plug-in's own call record keeps the password in clear and is separate from `engineLog`,
    // which the next checks search.
    EXPECT_EQ(plugin->CallsOf("LoginByZorv")[0].ToString(), "LoginByZorv(\"hero@example.com\", \"hunter2-password\")");
    EXPECT_EQ(engineLog->Count("hunter2"), 0u);
    // This text lies behind the first six bytes of the token, which are all the mask shows, so it
    // would turn up if more were logged.
    EXPECT_EQ(engineLog->Count("SESSION-SECRET"), 0u);
    EXPECT_EQ(Logged("LoginResponse success: <46 bytes: eyJhbG...>, vip", Severity::Information), 1u);
    EXPECT_EQ(Logged("SDKLoginByZorv: ret-success, msg-<46 bytes: eyJhbG...>, memberType-vip", Severity::Information), 1u);

    // The expected values fit a prefix of a quarter of the length, at most six bytes, cut back to
    // a whole character. Three bytes show nothing and eight show two. In the last pair a quarter
    // of 12 is 3, which would split the three-byte character after "x", so only "x" remains. That
    // literal is in two pieces because the "a" would otherwise be read as part of the hex escape.
    for (const auto& [payload, shown] : std::vector<std::pair<std::string, std::string>>{
             {"", "<0 bytes: ...>"}, {"abc", "<3 bytes: ...>"}, {"abcdefgh", "<8 bytes: ab...>"},
             {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "<8 bytes: \xC3\xA9...>"}, {"x\xE2\x82\xAC" "abcdefgh", "<12 bytes: x...>"}})
        EXPECT_EQ(AndroidZorvPlatformCallback::MaskedPayload(payload), shown) << payload;
}

TEST_F(AndroidZorvPlatformTest, ShareChecksTheImageAndLowersOnlyTheScheme) {
    // One step for each call that reaches the plug-in. Requests refused for their path use up
    // none, so the fourth step serves the throwing callback at the end.
    Begin(R"({"Share": [{}, {}, {"error": "no share sheet"}, {}]})");
    const std::string file = (data / "My Pic.png").string();
    write(file, "png");
    // The file on disk has a space in its name and the URL spells it "%20". The existence check
    // has to decode it, but the plug-in gets the URL as it was spelled.
    const std::string spelled = (data / "My%20Pic.png").string();
    std::vector<std::string> results;
    auto onResult = [&](PlatformSDK::ShareResult r) { results.push_back(std::string(PlatformSDK::ToString(r))); };

    // The surrounding blanks are dropped and "FILE" becomes "file"; the upper-case letters of the
    // path stay.
    EXPECT_TRUE(sdk->Share("  FILE://" + spelled + " ", onResult));
    EXPECT_TRUE(results.empty());  // reported at the next beat
    sdk->Share(file);  // the short form
    EXPECT_FALSE(sdk->Share("file://" + spelled, nullptr));  // the plug-in fails this time
    EXPECT_FALSE(sdk->Share("file://" + (data / "none.png").string(), onResult));
    EXPECT_FALSE(sdk->Share("   ", onResult));
    EXPECT_FALSE(sdk->Share("FILE:///", onResult));
    Step();
    // Just the first request reports. The short form passed no callback, and refused requests
    // answer through their return value alone.
    EXPECT_EQ(results, (std::vector<std::string>{"ResultUnavailable"}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetCallBack(<proxy " + AndroidZorvPlatformSDK::CallbackInterfaceName + ">)",
                                                 "Share(\"file://" + spelled + "\")", "Share(\"" + file + "\")",
                                                 "Share(\"file://" + spelled + "\")"}));
    // Two lines, for the first and the third request: the line is written for the third as well,
    // although the plug-in then fails.
    EXPECT_EQ(Logged("</color> Share: file://" + spelled, Severity::Information), 2u);
    EXPECT_EQ(Logged("</color> Share failed **** ", Severity::Error), 1u);
    EXPECT_EQ(Logged("Share failed: image file does not exist, path-" + (data / "none.png").string(), Severity::Warning), 1u);
    EXPECT_EQ(Logged("Share failed: image file does not exist, path-", Severity::Warning), 3u);

    // A callback that throws is logged under the operation's name.
    EXPECT_TRUE(sdk->Share(file, [](PlatformSDK::ShareResult) { throw std::runtime_error("ui gone"); }));
    Step();
    EXPECT_EQ(Logged("[AndroidZorvPlatformSDK]</color> Share result callback failed: ui gone", Severity::Error), 1u);
}

// The callback is for links the plug-in accepted. A refusal, a plug-in error and an invalid
// address are each told by the false return value, with no callback.
TEST_F(AndroidZorvPlatformTest, ShareLinkReportsOnlyWhatThePluginTook) {
    Begin(R"({"ShareLink": [{"returns": true}, {"returns": false}, {"error": "offline"}]})");
    std::vector<std::string> results;
    auto onResult = [&](PlatformSDK::ShareResult r) { results.push_back(std::string(PlatformSDK::ToString(r))); };
    EXPECT_TRUE(sdk->ShareLink(" HTTPS://Game.Example.com/invite?id=1 ", onResult));
    EXPECT_FALSE(sdk->ShareLink("https://example.com/refused", onResult));
    EXPECT_FALSE(sdk->ShareLink("https://example.com/broken", onResult));
    EXPECT_FALSE(sdk->ShareLink("ftp://example.com/file", onResult));
    // Two beats, so that a wrongly queued or repeated result would have time to show up.
    Step();
    Step();
    EXPECT_EQ(results, (std::vector<std::string>{"ResultUnavailable"}));
    EXPECT_EQ(plugin->CallsOf("ShareLink")[0].ToString(), "ShareLink(\"https://game.example.com/invite?id=1\")");
    // Four links were offered; the ftp one is turned down before the plug-in is called.
    EXPECT_EQ(plugin->CallsOf("ShareLink").size(), 3u);
    EXPECT_EQ(Logged("ShareLink failed: invalid url-ftp://example.com/file", Severity::Warning), 1u);
    EXPECT_EQ(Logged("ShareLink failed **** ", Severity::Error), 1u);
}

TEST_F(AndroidZorvPlatformTest, PluginFailuresReachTheCallerExceptWhereCaught) {
    Begin(R"({"Login": {"error": "no account service"}, "AdjustPurchaseEvent": {"error": "tracker offline"}})");
    // The exception passes through to the caller, and the handler must not stay behind: the login
    // answer sent next would call it.
    EXPECT_THROW(sdk->SDKLogin([&](const std::string&, const std::string&, const std::string&) { got.push_back("login"); }),
                 AndroidBridgeError);
    Answer("LoginResponse", "success");
    Settle();
    EXPECT_TRUE(got.empty());  // the failed request registered nothing
    // Event tracking is the exception: a plug-in error is logged as a warning and the game carries
    // on.
    EXPECT_NO_THROW(sdk->AdjustPurchaseEvent(5));
    EXPECT_EQ(Logged("AdjustPurchaseEvent failed **** ", Severity::Warning), 1u);
    EXPECT_EQ(Logged("tracker offline", Severity::Warning), 1u);
    EXPECT_EQ(Logged("AdjustPurchaseEvent: revenueCents-5, isThirdPay-False", Severity::Information), 1u);

    // A second bridge on which Init was never called; `sdk` is already initialised and could not
    // show this.
    AndroidZorvPlatformSDK fresh;
    EXPECT_THROW(fresh.SDKLogin(), std::logic_error);  // Init has not run
}

// Sends answers from a second thread while the main thread makes requests and steps, then checks
// that none was lost, reordered or handled on the wrong thread.
TEST_F(AndroidZorvPlatformTest, AnswersFromThePluginThreadRunOnTheMainThreadOnly) {
    // Both requests are scripted to get no answers, so the login answers that arrive are exactly
    // those the thread sends.
    Begin(R"({"QueryPriceInfo": {"answers": []}, "Login": {"answers": []}})");
    constexpr int kAnswers = 400;
    std::vector<std::string> payloads;
    std::atomic<int> offMain{0};
    // One registration serves all 400 answers, as login handlers stay. `payloads` has no lock and
    // relies on the rule under test, that handlers run on the main thread.
    sdk->SDKLogin([&](const std::string&, const std::string& p, const std::string&) {
        if (std::this_thread::get_id() != mainThread) offMain.fetch_add(1);
        payloads.push_back(p);
    });
    std::thread screens([&] {
        for (int i = 0; i < kAnswers; ++i) plugin->SendAnswer({"LoginResponse", "success", std::to_string(i), ""});
    });
    // The main thread keeps beating while the plug-in's thread answers.
    for (int frame = 0; frame < 2000 && static_cast<int>(payloads.size()) < kAnswers; ++frame) {
        // Makes the main thread call into the plug-in while the other thread is sending through
        // it.
        sdk->SDKQueryPrice("x", "gp", [](const std::string&) {});
        Step();
    }
    // Joining first means that all answers have been sent; Settle then delivers those the loop did
    // not get to.
    screens.join();
    Settle();
    // Has to be an ASSERT: with fewer payloads the loop below would index past the end.
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(kAnswers));
    for (int i = 0; i < kAnswers; ++i) EXPECT_EQ(payloads[i], std::to_string(i));
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(AndroidZorvPlatformTest, AndroidChannelGetsTheBridge) {
    write(install / "platform_config", "android_zorv_gp\n");
    // The boot state is reset after the file is written and before it is loaded, so the choice
    // rests on this configuration.
    resetBoot();
    PlatformUtil::LoadPlatformConfig();
    EXPECT_STREQ(PlatformManager::ImplementationName(), "AndroidZorvPlatformSDK");
    auto chosen = std::dynamic_pointer_cast<AndroidZorvPlatformSDK>(PlatformManager::PlatformSDK());
    ASSERT_TRUE(chosen);
    // The plug-in may be installed after the bridge was chosen, but it must be there before Init,
    // which registers the callback with it.
    plugin = ZorvPlugin::Install();
    chosen->Init();
    // The bridge was picked directly, not reached by way of the debug implementation.
    EXPECT_EQ(engineLog->Count("using DebugPlatformSDK"), 0u);
    EXPECT_EQ(plugin->CallsOf("SetCallBack").size(), 1u);
}

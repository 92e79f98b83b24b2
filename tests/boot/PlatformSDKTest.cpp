/*
 * Checks the platform SDK layer: how the debug and iOS implementations answer calls, how a share
 * link is normalised, and which implementation the manager hands out for a channel. Callbacks
 * write into captured locals, so the assertions rely on the debug SDK answering before the call
 * returns. Link cases form a table that runs through one static function. The manager test needs
 * the boot fixture, because the choice depends on a channel file in the install folder and on the
 * simulated player.
 */
#include "boot/platform/DebugPlatformSDK.h"
#include "boot/platform/IOSZorvPlatformSDK.h"
#include "boot/platform/LoginResponseData.h"
#include "boot/platform/MiniGamePlatformSDK.h"
#include "boot/platform/PlatformManager.h"
#include "host/platform/PlatformCallLog.h"
#include "tests/boot/BootFixture.h"

using velmo::test::BootFolders;

TEST(PlatformSDKTest, DebugSdkAnswersAtOnce) {
    DebugPlatformSDK sdk;
    std::vector<std::string> got;
    sdk.SDKLogin([&](const std::string& a, const std::string& b, const std::string& c) { got.push_back(a + "|" + b + "|" + c); });
    sdk.SDKLoginBySocial("facebook", [&](const std::string& a, const std::string&, const std::string&) { got.push_back("social " + a); });
    sdk.SDKLoginByZorv("u", "p", [&](const std::string& a, const std::string&, const std::string&) { got.push_back("zorv " + a); });
    sdk.SDKLogout([&](bool ok) { got.push_back(ok ? "logout True" : "logout False"); });
    sdk.CheckBindFacebook([&](bool ok) { got.push_back(ok ? "bound True" : "bound False"); });
    sdk.BindBySocial("google", [&](const std::string& a, const std::string& b) { got.push_back("bind " + a + "|" + b); });
    // In "success||" the status is followed by two empty strings, since the first callback joins
    // its three arguments with bars. One comparison of the vector covers arguments, order and
    // synchronous delivery.
    EXPECT_EQ(got, (std::vector<std::string>{"success||", "social success", "zorv success", "logout True", "bound True", "bind success|"}));

    // One flag serves three calls: init, recharge and price queries leave their callbacks uncalled
    // on the debug SDK, so code that waits for them does not go on there.
    bool called = false;
    sdk.SDKInit(0, [&](bool) { called = true; });
    sdk.SDKRecharge("r", "i", "s", "t", [&](bool) { called = true; });
    sdk.SDKQueryPrice("a,b", "t", [&](const std::string&) { called = true; });
    EXPECT_FALSE(called);
    // Absent callbacks are fine.
    sdk.SDKLogin();
    sdk.SDKLogout();
}

TEST(PlatformSDKTest, DebugSdkOpensLinksThroughTheSystem) {
    // The call log is shared by the process. Clearing it first keeps the count of two exact, and
    // clearing it at the end leaves no entries for later tests.
    Tech::Velmo::Host::PlatformCallLog::Clear();
    DebugPlatformSDK sdk;
    sdk.OpenURL("https://example.invalid/help");
    sdk.GotoRatePage();
    auto calls = Tech::Velmo::Host::PlatformCallLog::CallsOf("System", "OpenURL");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args[0], "https://example.invalid/help");
    EXPECT_EQ(calls[1].Args[0], DebugPlatformSDK::RatePageUrl);
    Tech::Velmo::Host::PlatformCallLog::Clear();
}

TEST(PlatformSDKTest, BaseSharingRefusesAndDispatchesVirtually) {
    IOSZorvPlatformSDK ios;
    EXPECT_FALSE(ios.ShareLink("https://example.invalid"));
    EXPECT_FALSE(ios.Share("/tmp/a.png", nullptr));

    // An override hides the other overloads of the same name, so the using declaration brings them
    // back into the struct.
    struct Sharing : DebugPlatformSDK {
        using DebugPlatformSDK::ShareLink;
        int calls = 0;
        bool ShareLink(const std::string&, ShareCallback cb) override {
            ++calls;
            if (cb) cb(ShareResult::ResultUnavailable);
            return true;
        }
    } sharing;
    PlatformSDK& base = sharing;
    // The call goes through the base reference and names only the link, yet it must land in the
    // override, which the counter confirms.
    EXPECT_TRUE(base.ShareLink("https://example.invalid"));
    EXPECT_EQ(sharing.calls, 1);
    // Pins the number itself, so adding an enumerator ahead of this one makes the test fail.
    EXPECT_EQ(static_cast<int>(PlatformSDK::ShareResult::ResultUnavailable), 3);
    EXPECT_EQ(PlatformSDK::ToString(PlatformSDK::ShareResult::Cancelled), "Cancelled");
    LoginResponseData empty;
    EXPECT_TRUE(empty.responseType.empty() && empty.msg.empty() && empty.memberType.empty());
}

TEST(PlatformSDKTest, ShareLinkNormalisation) {
    struct Case {
        std::optional<std::string> url;
        bool ok;
        // Filled in for refused links too: the input without its outer white space, or an empty
        // string when the link is absent.
        std::string normalized;
    };
    std::vector<Case> cases = {
        {"  HTTP://Example.COM/Share?id=7  ", true, "http://example.com/Share?id=7"},
        {"https://Game.Example.com", true, "https://game.example.com/"},
        {"https://example.com:443/a/./b/../c d", true, "https://example.com/a/c%20d"},
        {"http://example.com:8080/x#Top", true, "http://example.com:8080/x#Top"},
        {"http://example.com:80/%7e", true, "http://example.com/%7E"},
        {"http://user@example.com/é", true, "http://user@example.com/%C3%A9"},
        {"ftp://example.com/file", false, "ftp://example.com/file"},
        {"mailto:a@example.com", false, "mailto:a@example.com"},
        {"example.com/share", false, "example.com/share"},
        {"/relative/path", false, "/relative/path"},
        {"http://", false, "http://"},
        {"http:///path", false, "http:///path"},
        {"http://exa mple.com/", false, "http://exa mple.com/"},
        {"http://example.com:99999/", false, "http://example.com:99999/"},
        {"\u00A0https://Example.com/x\u3000\t", true, "https://example.com/x"},  // pasted with wide spaces
        {"\u3000\u00A0 ", false, ""},
        {"   ", false, ""},
        {"", false, ""},
        {std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        // Starts with a text that no row expects, so a refusal that leaves the output untouched is
        // caught.
        std::string out = "unchanged";
        std::optional<std::string_view> in;
        if (c.url) in = *c.url;
        EXPECT_EQ(PlatformSDK::TryNormalizeShareLink(in, out), c.ok) << c.url.value_or("<absent>");
        EXPECT_EQ(out, c.normalized) << c.url.value_or("<absent>");
    }
}

class PlatformManagerTest : public BootFolders {};

TEST_F(PlatformManagerTest, ChoosesByChannelOnceForTheProcess) {
    EXPECT_STREQ(PlatformManager::ImplementationName(), "DebugPlatformSDK");
    write(install / "platform_config", "weixin");
    BootEnvironment::SetPlayer(BootEnvironment::Player::WebGL);
    PlatformUtil::LoadPlatformConfig();
    EXPECT_STREQ(PlatformManager::ImplementationName(), "MiniGamePlatformSDK");
    BootEnvironment::SetPlayer(BootEnvironment::Player::IPhone);
    PlatformUtil::Reset();
    write(install / "platform_config", "ios_zorv");
    resetBoot();
    PlatformUtil::LoadPlatformConfig();
    EXPECT_STREQ(PlatformManager::ImplementationName(), "IOSZorvPlatformSDK");

    // The name followed the channel at every load above, whereas the object is chosen at this
    // first request and then kept. Asking for the object earlier in the test would fix the choice
    // too soon.
    auto first = PlatformManager::PlatformSDK();
    ASSERT_TRUE(first);
    EXPECT_TRUE(dynamic_cast<IOSZorvPlatformSDK*>(first.get()));
    PlatformUtil::Reset();  // the channel changes; the implementation stays
    EXPECT_EQ(PlatformManager::PlatformSDK(), first);
}

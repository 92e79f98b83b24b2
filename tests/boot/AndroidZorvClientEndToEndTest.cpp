// The built client on the Android channel, with the headless plug-in answering from a script.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "tests/boot/BootFixture.h"
#include "tests/boot/ClientRun.h"

namespace fs = std::filesystem;

namespace {

// Each test runs the built client as a child process on its own copy of the demo install, then
// judges the run by exit status and log text alone.
class AndroidZorvClientEndToEndTest : public velmo::test::BootFolders {
protected:
    void SetUp() override {
        BootFolders::SetUp();
        // A recursive copy without an overwrite option fails on a file that already exists, so the
        // folder is emptied first.
        fs::remove_all(install);
        fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
        // Changes the channel in the copy; the demo install itself stays as built.
        write(install / "platform_config", "android_zorv_gp\n");
    }

    // `extra` is pasted in unquoted, so callers quote their own paths. The 2>&1 puts the client's
    // error output in the same log.
    velmo::test::ClientRun client(const std::string& extra) {
        std::string cmd = std::string("'") + VELMO_CLIENT_BIN + "' --install '" + install.string() + "' --data '" + data.string() +
                          "' --frames 600 --raw-log " + extra + " 2>&1";
        return velmo::test::RunCommand(cmd);
    }
};

}  // namespace

TEST_F(AndroidZorvClientEndToEndTest, ScriptAnswersLoginAndPurchase) {
    // One Recharge call gets two answers: a failure at once, then success 0.05 s later. The login
    // payload is 39 bytes, the length the masked log line shows.
    write(root / "script.json", R"({
        "Login": {"answers": [{"payload": "eyJhbGciOiJIUzI1NiJ9.e2e-session-secret", "third": "vip", "delay": 0.05}]},
        "Recharge": {"answers": [{"result": "failed", "payload": "card declined"},
                                 {"payload": "order-77", "delay": 0.05}]}
    })");
    auto run = client("--platform-script '" + (root / "script.json").string() + "'");
    EXPECT_EQ(run.status, 0) << run.log;
    for (const char* line : {
             "[demo] channel android_zorv_gp on Android",
             "<color=cyan>[AndroidZorvPlatformSDK]</color> Init",
             "[platform] ZorvPlugin.SetCallBack(<proxy tech.velmo.zorv.IZorvCallback>)",
             "[platform] ZorvPlugin.Login()",
             "<color=cyan>[AndroidZorvPlatformSDK]</color> SDKLogin: ret-success, msg-<39 bytes: eyJhbG...>, memberType-vip",
             "[demo] login answered success",
             "[platform] ZorvPlugin.Recharge(\"demo-order-1\", \"gem_pack_1\", \"s1\", \"google\")",
             "<color=cyan>[AndroidZorvPlatformCallback]</color> RechargeResponse failed: card declined",
             "[demo] purchase answered False",
             "<color=cyan>[AndroidZorvPlatformCallback]</color> RechargeResponse success: order-77",
             "[demo] purchase answered True",
             "Demo done.",
         })
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.log;
    EXPECT_FALSE(run.Has("e2e-session-secret")) << run.log;
    EXPECT_FALSE(run.Has("using DebugPlatformSDK")) << run.log;
    // find returns npos, the largest value, for missing text, so this order check counts only
    // because the loop above has already required both lines.
    EXPECT_LT(run.log.find("purchase answered False"), run.log.find("purchase answered True"));
}

TEST_F(AndroidZorvClientEndToEndTest, WithoutAScriptThePluginAnswersSuccess) {
    auto run = client("");
    EXPECT_EQ(run.status, 0) << run.log;
    // The default answer has an empty payload and an empty third value, hence 0 bytes and nothing
    // after the comma.
    EXPECT_TRUE(run.Has("[AndroidZorvPlatformCallback]</color> LoginResponse success: <0 bytes: ...>, ")) << run.log;
    EXPECT_TRUE(run.Has("[demo] purchase answered True")) << run.log;
    EXPECT_FALSE(run.Has("[ERROR]")) << run.log;
}

TEST_F(AndroidZorvClientEndToEndTest, BadScriptStopsTheClientWithTheReason) {
    write(root / "bad.json", R"({"Login": {"answers": [{"delay": "soon"}]}})");
    auto run = client("--platform-script '" + (root / "bad.json").string() + "'");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: " + (root / "bad.json").string() +
                        ": platform script: Login.answers[0].delay: must be a number of seconds"))
        << run.log;
    // An unreadable script ends with the same status as a malformed one; the message tells them
    // apart.
    run = client("--platform-script '" + (root / "missing.json").string() + "'");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_TRUE(run.Has("platform script: cannot open")) << run.log;
}

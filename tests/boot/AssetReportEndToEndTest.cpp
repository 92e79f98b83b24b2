// The built client on the demo install folder: the demo shows a sprite and
// plays a sound through the asset bus, and --asset-report names who still
// holds an asset at exit.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tests/boot/BootFixture.h"
#include "tests/boot/ClientRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::ClientRun;

class AssetReportEndToEndTest : public velmo::test::BootFolders {
protected:
    // An override of SetUp must call the base version first, since that is what picks the folder
    // paths used here.
    void SetUp() override {
        BootFolders::SetUp();
        // The base SetUp leaves an empty install folder. Removing it lets the copy create the
        // folder from the demo tree, and each test then works on its own copy.
        fs::remove_all(install);
        fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
    }
    // `env` stands in front of the program, so it can be a plain assignment or a call of the env
    // tool; `extra` comes after the fixed options. The paths are quoted because they may hold
    // spaces, and stderr is merged into stdout so that warnings can be found too.
    ClientRun client(const std::string& env, const std::string& extra) {
        std::string cmd = env + " '" + std::string(VELMO_CLIENT_BIN) + "' --install '" + install.string() + "' --data '" + data.string() +
                          "' --frames 300 " + extra + " 2>&1";
        return velmo::test::RunCommand(cmd);
    }
    static nlohmann::json readJson(const fs::path& p) {
        std::ifstream in(p);
        // A missing or broken report makes parse throw, which fails the test that asked for it.
        return nlohmann::json::parse(in);
    }
};

}  // namespace

TEST_F(AssetReportEndToEndTest, DemoUsesTheAssetBusAndLeavesNothingBehind) {
    fs::path report = root / "report.json";
    // The client inherits the environment of the test run, so the variable is removed in case the
    // caller has it set.
    auto run = client("env -u VELMO_DEMO_KEEP_HANDLE", "--asset-report '" + report.string() + "'");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.Count("[demo] sprite coin 32x32 of a 32x32 texture, pivot (0.5, 0.5), 32 pixels per unit"), 1u) << run.log;
    EXPECT_EQ(run.Count("[demo] playing beep: 22050 Hz, 1 channel(s), 0.20 s, playing True"), 1u) << run.log;
    EXPECT_EQ(run.Count("Asset handles still alive at exit"), 0u) << run.log;
    auto j = readJson(report);
    EXPECT_TRUE(j.at("liveHandles").empty()) << j.dump(1);
    // The media bundle went idle when the scene closed; its dependency is still held by it.
    std::map<std::string, nlohmann::json> bundles;
    // Indexed by name so that the order of the bundles in the report does not matter.
    for (const auto& b : j.at("bundles")) bundles[b.at("name").get<std::string>()] = b;
    ASSERT_TRUE(bundles.contains("demo_media")) << j.dump(1);
    EXPECT_TRUE(bundles["demo_media"].at("loaded").get<bool>());
    EXPECT_TRUE(bundles["demo_media"].at("unloadPending").get<bool>());
    EXPECT_EQ(bundles["demo_media"].at("deps"), nlohmann::json::array({"demo_shared"}));
    // The holder of the dependency is the other bundle, not a script, so its entry carries the
    // bundle's name behind "[AB]".
    EXPECT_EQ(bundles["demo_shared"].at("handles"), nlohmann::json::array({"[AB]demo_media"}));
}

TEST_F(AssetReportEndToEndTest, AHandleAliveAtExitIsReportedWithItsOwnerAndLoggedOnce) {
    fs::path report = root / "report.json";
    auto run = client("VELMO_DEMO_KEEP_HANDLE=1", "--asset-report '" + report.string() + "'");
    // A handle left alive is only a warning: the exit status stays 0.
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.Count("[WARN]  Asset handles still alive at exit: 1 (credits <- [demo] kept on purpose)"), 1u) << run.log;
    auto j = readJson(report);
    ASSERT_EQ(j.at("liveHandles").size(), 1u) << j.dump(1);
    // The extra parentheses are needed: the preprocessor does not respect braces and would split
    // the macro arguments at the commas.
    EXPECT_EQ(j["liveHandles"][0], (nlohmann::json{{"store", "asset"}, {"bundle", "demo_shared"}, {"name", "credits"},
                                                    {"owner", "[demo] kept on purpose"}}));
    // Without this flag the loops would pass without checking anything if no instance were called
    // "credits".
    bool listed = false;
    for (const auto& b : j.at("bundles"))
        for (const auto& i : b.at("instances"))
            if (i.at("name") == "credits") {
                listed = true;
                EXPECT_EQ(i.at("handles"), 1);
                EXPECT_EQ(i.at("class"), "TextAsset");
            }
    EXPECT_TRUE(listed) << j.dump(1);

    // Without the option nothing is written, but the leak is still logged.
    fs::remove(report);
    auto plain = client("VELMO_DEMO_KEEP_HANDLE=1", "");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.Count("Asset handles still alive at exit: 1"), 1u);
    EXPECT_FALSE(fs::exists(report));
}

// Boots the module's install folder in this process, clicks its button and
// checks that the count is saved across a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <filesystem>

#include "testkit/GameClient.h"
#include "testkit/ScreenshotMatch.h"

namespace {

Tech::Velmo::TestKit::ClientOptions options(const std::filesystem::path& data) {
    Tech::Velmo::TestKit::ClientOptions o;
    o.Install = MODULE_INSTALL_DIR;
    o.Data = data;
    return o;
}

}  // namespace

TEST(@NAME@Test, BootsClicksAndKeepsTheCount) {
    // A folder of this test's own (two runs at once never share one); both
    // clients use it, so the second sees what the first saved.
    const auto data = std::filesystem::temp_directory_path() / ("@NAME@_test_data_" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    {
        Tech::Velmo::TestKit::GameClient client(options(data));
        client.Boot();
        ASSERT_TRUE(client.StepUntilLog("[@NAME@] update screen shown with 7 bundles", 300));
        EXPECT_TRUE(client.LogHas("[@NAME@] plug-in initialised"));
        EXPECT_TRUE(client.LogHas("[@NAME@] Hello from @NAME@"));
        EXPECT_TRUE(client.LogHas("[@NAME@] saved clicks: 0"));
        client.Tap({200, 140});  // inside PlayButton
        ASSERT_TRUE(client.StepUntilLog("[@NAME@] clicked 1 times", 10));
        client.Tap({600, 600});  // empty screen: no click on the button
        client.Step(5);
        EXPECT_EQ(client.LogCount("[@NAME@] clicked"), 1u);
        EXPECT_TRUE(client.WarningsAndErrors().empty()) << client.WarningsAndErrors().front();
    }  // shutting down writes the save
    Tech::Velmo::TestKit::GameClient again(options(data));
    again.Boot();
    ASSERT_TRUE(again.StepUntilLog("[@NAME@] update screen shown", 300));
    EXPECT_TRUE(again.LogHas("[@NAME@] saved clicks: 1"));
    again.Shutdown();
    std::filesystem::remove_all(data);
}

// The first screen, compared with tests/golden/first-screen.png (or the file
// @NAME@_GOLDEN names, which must exist: CI keeps its goldens). With no golden
// of the project's own yet, the first run writes it: look at it, then commit
// it. VELMO_UPDATE_GOLDENS=1 rewrites it after a change.
TEST(@NAME@Test, FirstScreenMatchesItsGolden) {
    const char* named = std::getenv("@NAME@_GOLDEN");
    const std::filesystem::path golden = named ? named : MODULE_SOURCE_DIR "/tests/golden/first-screen.png";
    Tech::Velmo::TestKit::GameClient client(options({}));
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("[@NAME@] update screen shown", 300));
    client.Step(2);
    if (named) ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden " << golden;
    if (!std::filesystem::exists(golden)) {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(client.WriteScreenshot(golden));
        GTEST_SKIP() << "wrote the golden " << golden << "; look at it and commit it";
    }
    EXPECT_SCREENSHOT_MATCHES(client, golden, 2);
}

// Boots the module's install folder in this process and steps its frames.
#include <gtest/gtest.h>

#include "testkit/GameClient.h"

TEST(@NAME@Test, BootsToItsUpdateScreen) {
    Tech::Velmo::TestKit::ClientOptions options;
    options.Install = MODULE_INSTALL_DIR;
    Tech::Velmo::TestKit::GameClient client(options);
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("[@NAME@] update screen shown with 7 bundles", 300));
    EXPECT_TRUE(client.LogHas("[@NAME@] plug-in initialised"));
    EXPECT_TRUE(client.LogHas("[@NAME@] Hello from @NAME@"));
    EXPECT_TRUE(client.WarningsAndErrors().empty()) << client.WarningsAndErrors().front();
}

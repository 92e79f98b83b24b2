// Platform answer handlers a game module registers leave with the module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boot/platform/AndroidZorvPlatformCallback.h"
#include "boot/platform/IOSZorvPlatformCallback.h"
#include "host/scene/SceneNode.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Core/EngineContext.h"

using Tech::Velmo::Stage::Core::EngineContext;

TEST(PlatformCallbackModuleTest, HandlersAModuleSetAreTakenOutWithIt) {
    velmo::test::EngineHarness harness;
    // The iOS receiver is a component and needs a node; the Android one is a plain shared object.
    auto ios = Tech::Velmo::Host::SceneNode::Create("callbacks")->AddComponent<IOSZorvPlatformCallback>();
    auto android = std::make_shared<AndroidZorvPlatformCallback>();
    const auto id = EngineContext::OpenModule("test-module-platform");
    {
        // Registrations made while this scope lives are booked under id; leaving the block ends
        // that.
        EngineContext::ModuleScope in(id);
        ios->SetCallback("LoginResponse", [](const std::string&) {});
        EXPECT_TRUE(ios->TrySetCallback("PayResponse", [](const std::string&) {}));
        // Handler2 names the form with two arguments, which HasCallback2 looks up below.
        android->SetCallback("InitResponse", AndroidZorvPlatformCallback::Handler2([](const std::string&, const std::string&) {}));
    }
    ios->SetCallback("FrameworkResponse", [](const std::string&) {});  // the framework's own
    // LoginResponse, PayResponse and InitResponse make three. FrameworkResponse was set after the
    // scope closed, so it is not counted and must outlast the release.
    EXPECT_EQ(EngineContext::ModuleRegistrations(id).size(), 3u);

    EngineContext::ReleaseModule(id);
    EXPECT_FALSE(ios->HasCallback("LoginResponse"));
    EXPECT_FALSE(ios->HasCallback("PayResponse"));
    EXPECT_FALSE(android->HasCallback2("InitResponse"));
    EXPECT_TRUE(ios->HasCallback("FrameworkResponse"));
    EXPECT_TRUE(EngineContext::ModuleRegistrations(id).empty());
}

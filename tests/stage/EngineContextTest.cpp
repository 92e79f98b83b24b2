/*
 * Checks how long a registration lives, depending on whether a module, a single run or the
 * framework made it. What is registered while a ModuleScope is open is booked under that module's
 * id, and ReleaseModule undoes it all together. The tests fill the separate registries and buses,
 * then query them after a release, after a shutdown and in a second run made by putting a new
 * application on the same clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/assets/Asset.h"
#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Cmds/GameCmdBus.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using namespace Tech::Velmo;
using Stage::Core::EngineContext;
using Stage::Core::VelmoEngine;

namespace enginecontexttest {

// What a game module would define and register.
struct ModThing : Sys::Object {};
struct ModCom : Host::Component {};
// Counts its frames, so a test can tell whether the frame bus still runs it.
struct ModTicker : Stage::Frames::IOnFrame {
    int calls = 0;
    float OnFrame() override {
        ++calls;
        return 0;
    }
};
struct Target : Sys::Object {};
// It cannot finish on its own during a Step, so when its target's command count falls to 0 the
// release must have removed it.
struct ModCmd : Stage::Cmds::IGameCmd {
    explicit ModCmd(Stage::Cmds::CmdTarget t) : target(std::move(t)) {}
    Stage::Cmds::CmdTarget Target() const override { return target; }
    void Execute() override {}
    bool IsEnd() override { return false; }  // runs until taken out
    Stage::Cmds::CmdTarget target;
};
// Answers any name with a new one-byte text asset and counts disposals through the handle's
// callback. The callback holds a bare `this`, so the source has to outlive the handles it gave
// out.
struct OneAsset : Stage::Assets::IAssetSource {
    std::shared_ptr<Stage::Assets::AssetRef> Load(const std::string& name, std::string_view) override {
        auto asset = std::make_shared<Host::TextAsset>(name, Host::Bytes{'x'});
        return std::make_shared<Stage::Assets::AssetRef>(name, asset, [this](Stage::Assets::AssetRef&) { ++released; });
    }
    std::string Dump() override { return {}; }
    int released = 0;
};

constexpr const char* kComName = "Test.EngineContext.ModCom";

}  // namespace enginecontexttest

using namespace enginecontexttest;

class EngineContextTest : public velmo::test::EngineTest {
protected:
    void TearDown() override {
        // The ledger belongs to the process and not to a run, so a test that stops at a failed
        // ASSERT would leave its module to the tests after it. Finding the prefix at position 0
        // means the name starts with it; other modules are left alone.
        for (auto id : Sys::ModuleLedger::Process().Modules())
            if (Sys::ModuleLedger::Process().Name(id).rfind("test-module", 0) == 0) EngineContext::ReleaseModule(id);
    }
};

// Everything a module registers, of every kind, is found and undone by its release.
TEST_F(EngineContextTest, ReleasingAModuleUndoesEveryKindOfRegistration) {
    StartEngine();
    auto source = std::make_shared<OneAsset>();
    Stage::Assets::AssetBus::Source = source;
    auto ticker = std::make_shared<ModTicker>();
    auto target = std::make_shared<Target>();
    const auto cmdTarget = Stage::Cmds::CmdTarget::Of(target);
    Msg::MsgListener listener([](Msg::MsgData*) {});
    std::shared_ptr<Stage::Assets::AssetRef> handle;
    Host::RoutineHandle routine;

    const auto id = EngineContext::OpenModule("test-module-all");
    EXPECT_EQ(EngineContext::OpenModule("test-module-all"), id) << "a name opens one module";
    {
        // From here to the closing brace, registrations are booked under `id`.
        EngineContext::ModuleScope in(id);
        Sys::detail::RegisterType<ModThing>("test-module-all");
        Host::ComponentRegistry::Register(kComName, [] { return std::make_shared<ModCom>(); });
        Msg::MsgBus::AddListener("ModMsg", listener);
        Stage::Frames::FrameBus::Add(ticker);
        Stage::Cmds::GameCmdBus::Execute(std::make_shared<ModCmd>(cmdTarget));
        handle = Stage::Assets::AssetBus::LoadAsset("a.txt");
        // The endless loop yields every time it is resumed, so the routine never ends by itself
        // and IsRunning can only turn false through the release.
        routine = VelmoEngine::StartRoutine(Host::MakeRoutine([]() -> Host::Routine {
            for (;;) co_yield nullptr;
        }));
    }
    // Made outside the scope: the framework's, not the module's.
    Msg::MsgBus::AddListener("FrameworkMsg", listener);

    // Seven registrations were made inside the scope, one of each kind. The FrameworkMsg listener
    // was added after it closed and must not raise the count.
    const auto entries = EngineContext::ModuleRegistrations(id);
    ASSERT_EQ(entries.size(), 7u);
    // Each entry is a text that starts with its kind, so a prefix is enough to find it; the order
    // of entries is not checked.
    for (const char* kind : {"type ", "host component ", "listener ModMsg", "frame item ", "command ", "asset handle a.txt", "routine"})
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(kind, 0) == 0; }))
            << kind;
    // One frame before the release shows that the ticker, the command and the routine were really
    // live, so their absence afterwards means something.
    Step();
    EXPECT_EQ(ticker->calls, 1);
    EXPECT_EQ(Stage::Cmds::GameCmdBus::CmdCount(cmdTarget), 1);
    ASSERT_TRUE(routine.IsRunning());

    EngineContext::ReleaseModule(id);
    EXPECT_EQ(Sys::TypeRegistry::Of<ModThing>(), nullptr);
    EXPECT_FALSE(Host::ComponentRegistry::Find(kComName));
    EXPECT_FALSE(Msg::MsgBus::HasListener("ModMsg"));
    EXPECT_FALSE(Stage::Frames::FrameBus::Exist(ticker));
    EXPECT_EQ(Stage::Cmds::GameCmdBus::CmdCount(cmdTarget), 0);
    // The test still holds this pointer, but that does not keep the asset: the release disposes
    // the handle itself, which runs the source's callback exactly once.
    EXPECT_TRUE(handle->IsDisposed());
    EXPECT_EQ(source->released, 1);
    EXPECT_FALSE(routine.IsRunning());
    EXPECT_TRUE(EngineContext::ModuleRegistrations(id).empty());
    Step();
    EXPECT_EQ(ticker->calls, 1) << "no frame item of the module is left";
    // The same listener object was added for both messages. Only the registration made inside the
    // scope is gone, so the release goes by registration and not by listener.
    EXPECT_TRUE(Msg::MsgBus::HasListener("FrameworkMsg"));
}

// A run's part of a module (listeners, frame items) ends with the run; what
// belongs to the loaded binary (types, host components) is withdrawn with the
// run and comes back when a later run opens the module; the release ends it.
TEST_F(EngineContextTest, TheRunsRegistrationsEndWithTheRunTheBinarysComeBackWithTheModule) {
    StartEngine();
    auto ticker = std::make_shared<ModTicker>();
    Msg::MsgListener listener([](Msg::MsgData*) {});
    const auto id = EngineContext::OpenModule("test-module-runs");
    {
        EngineContext::ModuleScope in(id);
        Sys::detail::RegisterType<ModThing>("test-module-runs");
        Host::ComponentRegistry::Register(kComName, [] { return std::make_shared<ModCom>(); });
        Msg::MsgBus::AddListener("ModMsg", listener);
        Stage::Frames::FrameBus::Add(ticker);
    }
    // Kept to check later that the very same Type object comes back, and not merely an equal one.
    const Sys::Type* type = Sys::TypeRegistry::Of<ModThing>();
    ASSERT_NE(type, nullptr);
    Shutdown();  // the run ends with its host application
    EXPECT_EQ(EngineContext::Current(), nullptr);
    // Of the four registrations the type and the host component remain on the module's list,
    // although lookups no longer find them. The listener and the frame item are gone for good.
    EXPECT_EQ(EngineContext::ModuleRegistrations(id).size(), 2u) << "the binary's registrations are kept";
    EXPECT_EQ(Sys::TypeRegistry::Of<ModThing>(), nullptr);
    EXPECT_FALSE(Host::ComponentRegistry::Find(kComName));

    Host::ApplicationOptions options;
    options.Clock = clock;
    // Creating the application is enough to get a new current context; the engine is not started
    // again in this test.
    app = std::make_unique<Host::Application>(options);
    ASSERT_NE(EngineContext::Current(), nullptr);
    EXPECT_FALSE(Msg::MsgBus::HasListener("ModMsg")) << "a new run starts without the last run's listeners";
    EXPECT_FALSE(Stage::Frames::FrameBus::Exist(ticker));
    EXPECT_EQ(Sys::TypeRegistry::Of<ModThing>(), nullptr) << "not before the run opens the module";
    // The name leads to the old id, and opening alone puts the type and the component back:
    // nothing is registered a second time.
    EXPECT_EQ(EngineContext::OpenModule("test-module-runs"), id);
    EXPECT_EQ(Sys::TypeRegistry::Of<ModThing>(), type) << "the same type comes back";
    EXPECT_TRUE(Host::ComponentRegistry::Find(kComName));
    EngineContext::ReleaseModule(id);
    EXPECT_EQ(Sys::TypeRegistry::Of<ModThing>(), nullptr);
    EXPECT_FALSE(Host::ComponentRegistry::Find(kComName));
}

// Each run has its own services; none of the last run's state is seen.
TEST_F(EngineContextTest, EveryRunStartsFromNothing) {
    StartEngine();
    auto ticker = std::make_shared<ModTicker>();
    Stage::Frames::FrameBus::Add(ticker);
    Stage::Threads::MainThreadCallback::Add([] {});
    VelmoEngine::NextFrameInvoke([] {});
    Msg::MsgBus::AddListener("Kept", Msg::MsgListener([](Msg::MsgData*) {}));
    Step();
    EXPECT_EQ(VelmoEngine::FrameCount(), 1u);
    auto* first = EngineContext::Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&Sys::RunContext::Current(), &first->Run());
    EXPECT_GT(first->Run().ServiceCount(), 3u);
    // The beat is static and outlives the run, so handlers of the ended run would stay on it
    // unless the shutdown removed them. The count is taken now to compare with the one after.
    const auto beatsBefore = VelmoEngine::BEAT_BY_FRAME.Count();
    Shutdown();

    EXPECT_EQ(EngineContext::Current(), nullptr);
    // A run context can still be asked for when no engine context exists.
    EXPECT_NE(&Sys::RunContext::Current(), nullptr);
    EXPECT_FALSE(Msg::MsgBus::HasListener("Kept"));
    EXPECT_LT(VelmoEngine::BEAT_BY_FRAME.Count(), beatsBefore) << "the run's buses left the beat";
    EXPECT_EQ(VelmoEngine::FrameCount(), 0u) << "read-only properties show their initial values";
    EXPECT_EQ(VelmoEngine::VelmoObj(), nullptr);

    Host::ApplicationOptions options;
    options.Clock = clock;
    app = std::make_unique<Host::Application>(options);
    // Checked before StartEngine, so the new run has to be empty from the moment its application
    // exists.
    EXPECT_EQ(Stage::Frames::FrameBus::Count(), 0u);
    EXPECT_EQ(Stage::Threads::MainThreadCallback::PendingCount(), 0u);
    EXPECT_EQ(VelmoEngine::NextFrameCount(), 0u);
    StartEngine();
    Step();
    // The count starts over: 1 after the first frame of this run, not 2.
    EXPECT_EQ(VelmoEngine::FrameCount(), 1u);
    EXPECT_EQ(ticker->calls, 1) << "the first run's frame item does not run in the second";
}

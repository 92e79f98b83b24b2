// A reloadable module's image (Sys::ModuleCode): a registration made of its
// code is its own even outside any module scope (from one of its frames or
// callbacks), so releasing the module takes it out; registrations that come
// and go do not grow its ledger; the engine's beats and next-frame queue give
// up callbacks of its code. Here a "module image" is a one-byte range around
// a code address of this test, which is all the attribution looks at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Frames/FrameBus.h"

using namespace Tech::Velmo;
using Stage::Core::EngineContext;
using Stage::Core::VelmoEngine;
using Sys::ModuleCode;
using Sys::ModuleLedger;

namespace modulecodetest {

struct Ticker : Stage::Frames::IOnFrame {
    float OnFrame() override { return 0; }
};

void frameworkListener(Msg::MsgData*) {}

// One lambda type: every listener it makes shares its manager.
Msg::MsgListener moduleListener() {
    return Msg::MsgListener([](Msg::MsgData*) {});
}

Sys::CodeRange around(const void* code) {
    const auto a = reinterpret_cast<std::uintptr_t>(code);
    return {a, a + 1};
}

}  // namespace modulecodetest

using namespace modulecodetest;

class ModuleCodeTest : public velmo::test::EngineTest {
protected:
    void SetUp() override {
        StartEngine();
        id = EngineContext::OpenModule("test-module-code");
    }
    void TearDown() override {
        EngineContext::ReleaseModule(id);
        velmo::test::EngineTest::TearDown();
    }
    Sys::ModuleId id = 0;
};

TEST_F(ModuleCodeTest, WhatIsMadeOfAModulesCodeIsItsOutsideAnyScope) {
    const auto listener = moduleListener();
    auto ticker = std::make_shared<Ticker>();
    ModuleCode::Add(id, {around(ModuleCode::Of(listener)), around(ModuleCode::OfObject(ticker.get()))});
    ASSERT_EQ(ModuleLedger::Active(), 0u);
    EXPECT_EQ(ModuleLedger::Attribute(ModuleCode::Of(listener)), id);
    EXPECT_EQ(ModuleLedger::Attribute(nullptr), 0u);

    // Registered from "a frame of the module": no scope is active.
    Msg::MsgBus::AddListener("Module@ModuleCode", listener);
    Msg::MsgBus::AddListener("Framework@ModuleCode", Msg::MsgListener(&frameworkListener));
    Stage::Frames::FrameBus::Add(ticker);
    Step();
    EXPECT_EQ(EngineContext::ModuleRegistrations(id),
              (std::vector<std::string>{"listener Module@ModuleCode", "frame item modulecodetest.Ticker"}));

    EngineContext::ReleaseModule(id);
    Step();
    EXPECT_EQ(Msg::MsgBus::ListenerCount("Module@ModuleCode"), 0);
    EXPECT_EQ(Msg::MsgBus::ListenerCount("Framework@ModuleCode"), 1) << "the framework's listener went with the module";
    EXPECT_FALSE(Stage::Frames::FrameBus::Exist(ticker.get()));
    EXPECT_EQ(ModuleLedger::Attribute(ModuleCode::Of(listener)), 0u) << "a released module's image is no longer its";
    Msg::MsgBus::RemoveListener("Framework@ModuleCode");
}

TEST_F(ModuleCodeTest, RegistrationsThatComeAndGoDoNotGrowTheLedger) {
    ModuleCode::Add(id, {around(ModuleCode::Of(moduleListener()))});
    for (int i = 0; i < 5000; ++i) {
        const auto listener = moduleListener();
        Msg::MsgBus::AddListener("Churn@ModuleCode", listener);
        Msg::MsgBus::RemoveListener("Churn@ModuleCode", listener);
    }
    const auto kept = moduleListener();
    Msg::MsgBus::AddListener("Churn@ModuleCode", kept);
    EXPECT_LE(EngineContext::ModuleRegistrations(id).size(), 512u);
    EngineContext::ReleaseModule(id);
    EXPECT_EQ(Msg::MsgBus::ListenerCount("Churn@ModuleCode"), 0) << "the one still there went with the module";
}

TEST_F(ModuleCodeTest, TheEngineGivesUpCallbacksOfAModulesCode) {
    int moduleCalls = 0, frameworkCalls = 0;
    Sys::Delegate<void()> moduleBeat([&moduleCalls] { ++moduleCalls; });
    Sys::Delegate<void()> moduleAction([&moduleCalls] { moduleCalls += 10; });
    Sys::Delegate<void(bool)> moduleActive([&moduleCalls](bool) { moduleCalls += 100; });
    Sys::Delegate<void()> frameworkBeat([&frameworkCalls] { ++frameworkCalls; });
    Sys::Delegate<void()> frameworkAction([&frameworkCalls] { frameworkCalls += 10; });
    const std::vector<const void*> module = {moduleBeat.CodeAddress(), moduleAction.CodeAddress(), moduleActive.CodeAddress()};
    VelmoEngine::BEAT_BY_POST_FRAME.Add(moduleBeat);
    VelmoEngine::BEAT_BY_POST_FRAME.Add(frameworkBeat);
    VelmoEngine::ON_ACTIVE.Add(moduleActive);
    VelmoEngine::NextFrameInvoke(moduleAction);
    VelmoEngine::NextFrameInvoke(frameworkAction);

    const std::size_t dropped =
        VelmoEngine::DropCallbacks([&](const void* code) { return std::find(module.begin(), module.end(), code) != module.end(); });
    EXPECT_EQ(dropped, 3u);
    Step();
    app->SetPaused(true);
    EXPECT_EQ(moduleCalls, 0);
    EXPECT_EQ(frameworkCalls, 11) << "the framework's beat and action ran once each";
    VelmoEngine::BEAT_BY_POST_FRAME.Remove(frameworkBeat);
}

/*
 * Starts the engine with six registered types and checks which plug-ins it creates, in what order
 * it initialises them, and what it logs for those that fail. The stubs report to a shared event
 * list, but only while a shared flag is on; the fixture registers them first, then raises the flag
 * and clears the list. One stub throws from its constructor, one throws from InitPlugin and one
 * cannot be built without arguments, so a single start covers each kind of failure beside two
 * plug-ins that work.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Core/IGamePlugin.h"
#include "velmo_stage/Core/VelmoPlugins.h"

using namespace Tech::Velmo;
using Stage::Core::IGamePlugin;
using Stage::Core::VelmoPlugins;

namespace {

// The plug-ins act only while this test runs: the type registry lives for the process.
bool g_active = false;
std::vector<std::string> g_events;

struct PluginA : IGamePlugin {
    PluginA() {
        if (g_active) g_events.push_back("new A");
    }
    void InitPlugin() override {
        if (g_active) g_events.push_back("init A");
    }
};
struct ThrowingInit : Sys::Object, IGamePlugin {
    ThrowingInit() {
        if (g_active) g_events.push_back("new ThrowingInit");
    }
    void InitPlugin() override {
        if (g_active) throw std::runtime_error("init failed");
    }
    std::string ToString() const override { return "ThrowingInit#1"; }
};
struct ThrowingCtor : IGamePlugin {
    ThrowingCtor() {
        if (g_active) throw std::runtime_error("ctor failed");
    }
    void InitPlugin() override {}
};
// Has no default constructor, so it can be registered but not created without arguments. The start
// logs a create error for it.
struct NeedsArgs : IGamePlugin {
    explicit NeedsArgs(int) {}
    void InitPlugin() override {}
};
struct PluginB : IGamePlugin {
    PluginB() {
        if (g_active) g_events.push_back("new B");
    }
    void InitPlugin() override {
        if (!g_active) return;
        g_events.push_back("init B");
        // Plug-ins may use the engine while it starts.
        Stage::Core::VelmoEngine::DelayInvoke(0, [] { g_events.push_back("delayed B"); });
    }
};
struct NotAPlugin {};

void registerOnce() {
    // The initialiser of a function-local static runs once per process, so later SetUp calls add
    // no duplicates. The event order expected in the test follows the order of these
    // registrations.
    static bool done = [] {
        const char* module = "Assembly-Logic";
        Sys::detail::RegisterType<PluginA, IGamePlugin>(module);
        Sys::detail::RegisterType<NotAPlugin>(module);
        Sys::detail::RegisterType<ThrowingInit, IGamePlugin>(module);
        Sys::detail::RegisterType<ThrowingCtor, IGamePlugin>(module);
        Sys::detail::RegisterType<NeedsArgs, IGamePlugin>(module);
        Sys::detail::RegisterType<PluginB, IGamePlugin>(module);
        return true;
    }();
    (void)done;
}

class VelmoPluginsTest : public velmo::test::EngineTest {
protected:
    void SetUp() override {
        registerOnce();
        g_active = true;
        g_events.clear();
    }
    void TearDown() override { g_active = false; }
};

TEST_F(VelmoPluginsTest, CreatedInOrderThenInitialisedAndFailuresContained) {
    velmo::test::LogCapture early;  // the start's records, before the engine appender takes over
    Stage::Core::VelmoEngine::Start(false);

    // Both constructions and initialisations follow registration order, and creation finishes
    // before the first InitPlugin. ThrowingInit still counts among the three plug-ins because its
    // constructor succeeded.
    EXPECT_EQ(g_events, (std::vector<std::string>{"new A", "new ThrowingInit", "new B", "init A", "init B"}));
    EXPECT_EQ(VelmoPlugins::Plugins().size(), 3u);

    const std::string prefix = "(anonymous namespace).";
    EXPECT_EQ(engineLog->Count("Add game plugin : " + prefix + "PluginA ... "), 1u);
    EXPECT_EQ(engineLog->Count("Add game plugin : " + prefix + "NotAPlugin"), 0u);
    EXPECT_EQ(engineLog->Count("Create game plugin " + prefix + "ThrowingCtor error : ctor failed ... "), 1u);
    EXPECT_EQ(engineLog->Count("Create game plugin " + prefix + "NeedsArgs error : "), 1u);
    EXPECT_EQ(engineLog->Count("Init game plugin ThrowingInit#1 error : init failed ... "), 1u);

    // A delay of 0 still waits for a frame: the list compared above has no "delayed B" until this
    // step.
    Step();
    EXPECT_EQ(g_events.back(), "delayed B");
}

}  // namespace

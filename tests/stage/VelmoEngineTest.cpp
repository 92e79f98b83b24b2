/*
 * Drives the engine facade frame by frame on a host application from the test harness, and checks
 * start, beats, queued actions, routines, delays and shutdown. StartEngine brings up the engine
 * component; frame work then waits for Step, so the tests subscribe or queue first and step
 * afterwards. Within a frame the queued actions run first, then the pre-frame, frame and
 * post-frame beats. The facade is used through static members, so its state is shared across the
 * process and the tests count on starting from a fresh one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/ThreadId.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoEngineCom.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Frames/OnFrameProxy.h"

using namespace Tech::Velmo;
using Stage::Core::VelmoEngine;
using Stage::Core::VelmoEngineCom;

namespace {

class VelmoEngineTest : public velmo::test::EngineTest {};

TEST_F(VelmoEngineTest, StartCreatesSurvivingEngineNodeAndLogsStart) {
    // Debug output has to be on before the start, because the culture line is written while the
    // engine starts.
    EnableDebug();
    StartEngine();
    ASSERT_NE(VelmoEngineCom::Instance(), nullptr);
    auto node = VelmoEngine::VelmoObj();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Name(), "[VelmoEngine]");
    EXPECT_TRUE(node->SurvivesSceneChange());
    EXPECT_EQ(VelmoEngine::MainThreadID(), Host::CurrentThreadId());
    EXPECT_FALSE(VelmoEngine::Develop());

    const auto entries = engineLog->Entries();
    ASSERT_GE(entries.size(), 3u);
    // Only the front of the line is compared. The call location follows " ... ", and it moves
    // whenever the engine source is edited.
    EXPECT_EQ(entries[0].Text.rfind("[INFO]  Velmo Game Engine (Release) -> -> -> ... ", 0), 0u)
        << entries[0].Text;
    EXPECT_EQ(entries[0].Severity, Host::EngineLogSeverity::Information);
    EXPECT_EQ(engineLog->Count("[DEBUG] Current culture: Invariant Language (Invariant Country) ... "), 1u);
    EXPECT_EQ(engineLog->Count("Main thread id: " + std::to_string(Host::CurrentThreadId()) + " ... "), 1u);

    // The engine node survives a scene change; other nodes do not.
    auto other = Host::SceneNode::Create("other");
    app->LoadScene("Next");
    EXPECT_TRUE(other->IsDestroyed());
    EXPECT_FALSE(node->IsDestroyed());
    EXPECT_EQ(Host::SceneNode::Find("[VelmoEngine]"), node);
}

TEST_F(VelmoEngineTest, SocketsRunOnTheMainThreadContextAfterStart) {
    StartEngine();
    EXPECT_EQ(&Net::NetContext::Get(), &app->IoContext());
    // Work posted for a socket continuation runs inside the next frame.
    bool ran = false;
    // post never runs the handler inside the call, so the flag must still be false on the next
    // line. The handler refers to a local, so the frame that runs it has to come before the test
    // returns.
    boost::asio::post(Net::NetContext::Get(), [&] { ran = true; });
    EXPECT_FALSE(ran);
    Step(0.016f, 1);
    EXPECT_TRUE(ran);
}

TEST_F(VelmoEngineTest, DevelopStartLine) {
    StartEngine(true);
    EXPECT_TRUE(VelmoEngine::Develop());
    EXPECT_EQ(engineLog->Count("Velmo Game Engine (Develop) -> -> ->"), 1u);
}

// The second call asks for the opposite mode, so a Start that changed the flag before refusing
// would be caught.
TEST_F(VelmoEngineTest, SecondStartIsRefusedAndKeepsDevelop) {
    StartEngine(false);
    VelmoEngine::Start(true);
    EXPECT_EQ(log.Count("Repeatedly initialized the game engine"), 1u);
    EXPECT_FALSE(VelmoEngine::Develop());
    // Counts roots in both scenes, since a node that survives scene changes need not be in the
    // active one. A second engine node would make the sum 2.
    EXPECT_EQ(app->ActiveScene().RootNodes().size() + app->SurvivorScene().RootNodes().size(), 1u);
}

TEST_F(VelmoEngineTest, SecondComponentIsDisabledAndGetsNoFrames) {
    StartEngine();
    auto extra = Host::SceneNode::Create("by hand")->AddComponent<VelmoEngineCom>();
    EXPECT_EQ(log.Count("Found that there are multiple VelmoEngineCom components"), 1u);
    EXPECT_FALSE(extra->Enabled());
    Step();
    // One frame was stepped. If the extra component counted frames too, this would be 2.
    EXPECT_EQ(VelmoEngine::FrameCount(), 1u);
}

// Adding the component directly runs its own initialisation but not the rest of what Start does.
// Instance is set and frames are counted, while VelmoObj stays null and the frame bus stays empty.
TEST_F(VelmoEngineTest, ComponentPutInASceneByHandInitialisesWithoutTheQueue) {
    auto com = Host::SceneNode::Create("hand")->AddComponent<VelmoEngineCom>();
    EXPECT_EQ(VelmoEngineCom::Instance(), com.get());
    EXPECT_EQ(VelmoEngine::VelmoObj(), nullptr);
    EXPECT_TRUE(com->Node()->SurvivesSceneChange());
    EXPECT_EQ(Stage::Frames::FrameBus::Count(), 0u);  // no main-thread pump
    EXPECT_EQ(engineLog->Count("Velmo Game Engine (Release)"), 1u);
    Step();
    EXPECT_EQ(VelmoEngine::FrameCount(), 1u);
    VelmoEngine::Start(true);  // an engine component is active already
    EXPECT_EQ(engineLog->Count("Repeatedly initialized the game engine"), 1u);
    EXPECT_FALSE(VelmoEngine::Develop());
}

// The beats are subscribed in roughly the reverse of the expected order, so the result has to come
// from the engine's sequence and not from the order of the calls.
TEST_F(VelmoEngineTest, BeatOrderWithinAFrame) {
    std::vector<std::string> order;
    StartEngine();
    auto item = std::make_shared<Stage::Frames::OnFrameProxy>(Sys::Delegate<float()>([&] {
                                                                  order.push_back("bus");
                                                                  return 0.0f;
                                                              }),
                                                              "probe");
    Stage::Frames::FrameBus::Add(item);
    Subscribe(VelmoEngine::BEAT_BY_POST_FRAME, [&] { order.push_back("post"); });
    Subscribe(VelmoEngine::BEAT_BY_FRAME, [&] { order.push_back("frame"); });
    Subscribe(VelmoEngine::BEAT_BY_PRE_FRAME, [&] { order.push_back("pre"); });
    Subscribe(VelmoEngine::BEAT_BY_FIXED_FRAME, [&] { order.push_back("fixed"); });
    VelmoEngine::NextFrameInvoke([&] { order.push_back("next"); });

    // A frame of 0.02 s gives exactly one fixed step here. A longer frame could run several and
    // add further "fixed" entries.
    Step(0.02);
    // Fixed steps run before Update; the frame bus subscribed to BEAT_BY_FRAME at start.
    EXPECT_EQ(order, (std::vector<std::string>{"fixed", "next", "pre", "bus", "frame", "post"}));
}

// The counter goes up before the queued actions run, so an action, the pre-frame beat and the
// post-frame beat of the first frame see 1, not 0.
TEST_F(VelmoEngineTest, FrameCountIsOneDuringFirstFrame) {
    StartEngine();
    std::vector<std::uint32_t> seen;
    VelmoEngine::NextFrameInvoke([&] { seen.push_back(VelmoEngine::FrameCount()); });
    Subscribe(VelmoEngine::BEAT_BY_PRE_FRAME, [&] { seen.push_back(VelmoEngine::FrameCount()); });
    Subscribe(VelmoEngine::BEAT_BY_POST_FRAME, [&] { seen.push_back(VelmoEngine::FrameCount()); });
    EXPECT_EQ(VelmoEngine::FrameCount(), 0u);
    Step();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 1, 1}));
    Step();
    EXPECT_EQ(VelmoEngine::FrameCount(), 2u);
}

// An action queued by a running action joins the same pass, so "nested" still runs in frame 1. By
// the time the beats are raised that pass is over, so an action queued from BEAT_BY_FRAME waits
// for frame 2, where it runs ahead of the pre-frame beat.
TEST_F(VelmoEngineTest, NextFrameActionsQueuedFromActionsAndBeats) {
    StartEngine();
    std::vector<std::string> order;
    VelmoEngine::NextFrameInvoke([&] {
        order.push_back("a@" + std::to_string(VelmoEngine::FrameCount()));
        VelmoEngine::NextFrameInvoke(
            [&] { order.push_back("nested@" + std::to_string(VelmoEngine::FrameCount())); });
    });
    bool queued = false;
    Subscribe(VelmoEngine::BEAT_BY_FRAME, [&] {
        // The beat is raised in both frames. Without this flag the second frame would queue
        // another action, and the final NextFrameCount would be 1.
        if (queued) return;
        queued = true;
        VelmoEngine::NextFrameInvoke(
            [&] { order.push_back("fromBeat@" + std::to_string(VelmoEngine::FrameCount())); });
    });
    Subscribe(VelmoEngine::BEAT_BY_PRE_FRAME,
              [&] { order.push_back("pre@" + std::to_string(VelmoEngine::FrameCount())); });

    Step(1.0 / 30, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"a@1", "nested@1", "pre@1", "fromBeat@2", "pre@2"}));
    EXPECT_EQ(VelmoEngine::NextFrameCount(), 0u);
}

// Failures are contained per action: the throwing one and the null one give one log line each, and
// the third still runs.
TEST_F(VelmoEngineTest, ThrowingAndAbsentNextFrameActionsAreLoggedAndTheRestRun) {
    StartEngine();
    int ran = 0;
    VelmoEngine::NextFrameInvoke([] { throw std::runtime_error("boom"); });
    VelmoEngine::NextFrameInvoke(nullptr);
    VelmoEngine::NextFrameInvoke([&] { ++ran; });
    Step();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log.Count("Execute next frame action error"), 2u);
}

TEST_F(VelmoEngineTest, NextFrameActionsQueuedBeforeStartRunOnFirstFrame) {
    int ran = 0;
    // Stores the frame number rather than a tally, so the final 1 proves both that the action ran
    // and that it ran in the first frame.
    VelmoEngine::NextFrameInvoke([&] { ran = static_cast<int>(VelmoEngine::FrameCount()); });
    StartEngine();
    EXPECT_EQ(ran, 0);
    Step();
    EXPECT_EQ(ran, 1);
}

// Beats have no such guard. The exception leaves the pre-frame beat and reaches the host, and the
// post-frame beat of that frame does not run either.
TEST_F(VelmoEngineTest, ThrowingBeatSubscriberEndsTheBeat) {
    StartEngine();
    std::vector<std::string> order;
    Subscribe(VelmoEngine::BEAT_BY_PRE_FRAME, [&] {
        order.push_back("pre");
        throw std::runtime_error("beat broke");
    });
    Subscribe(VelmoEngine::BEAT_BY_POST_FRAME, [&] { order.push_back("post"); });
    Step();
    EXPECT_EQ(order, (std::vector<std::string>{"pre"}));
    EXPECT_EQ(engineLog->Count("beat broke"), 1u);  // the host reports the escaped exception
}

// One row: the notifications to send, in order, and the ON_ACTIVE values they must raise. An empty
// events list means that nothing may be raised.
struct ActiveCase {
    const char* name;
    std::vector<std::pair<char, bool>> steps;  // 'p' pause, 'f' focus
    std::vector<bool> events;
};

class OnActiveTest : public velmo::test::EngineTest, public ::testing::WithParamInterface<ActiveCase> {};

// The rows fit one rule: pause sets the state to the opposite of its value, focus sets it to its
// value, and the event is raised only if the state changes. The engine starts active. In
// FocusLossPauseResumeRegain, focus false raises false, pause true changes nothing, pause false
// raises true, and focus true changes nothing.
TEST_P(OnActiveTest, RaisedOnlyOnChange) {
    StartEngine();
    std::vector<bool> events;
    Subscribe(VelmoEngine::ON_ACTIVE, [&](bool v) { events.push_back(v); });
    for (auto [kind, value] : GetParam().steps) {
        if (kind == 'p')
            app->SetPaused(value);
        else
            app->SetFocus(value);
    }
    EXPECT_EQ(events, GetParam().events);
}

// The row's name becomes part of the test name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, OnActiveTest,
    ::testing::Values(ActiveCase{"PauseThenFocusLoss", {{'p', true}, {'f', false}}, {false}},
                      ActiveCase{"FocusLossThenRegain", {{'f', false}, {'f', true}}, {false, true}},
                      ActiveCase{"PauseResumeTwice",
                                 {{'p', true}, {'p', false}, {'p', true}, {'p', false}},
                                 {false, true, false, true}},
                      // Resuming reports active although focus has not come back yet.
                      ActiveCase{"FocusLossPauseResumeRegain",
                                 {{'f', false}, {'p', true}, {'p', false}, {'f', true}},
                                 {false, true}},
                      ActiveCase{"ResumeWhileActive", {{'p', false}, {'f', true}}, {}}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(VelmoEngineTest, ExitRaisedOnceOnQuitThenDestroy) {
    StartEngine();
    int exits = 0;
    // Kept in a variable so that Remove gets the same delegate that Add got. The event outlives
    // this test while the delegate refers to a local counter, so it must not stay subscribed.
    Sys::Delegate<void()> onExit([&] { ++exits; });
    VelmoEngine::ON_EXITGAME.Add(onExit);
    Step();
    app->Quit();
    app->Run(5);  // returns at once and sends the quit notification
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(VelmoEngine::IsExitGame());
    // Quitting has already raised the event. Destroying the component must not raise it again, but
    // must clear Instance.
    app.reset();  // destroys the engine component
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(VelmoEngineCom::Instance(), nullptr);
    VelmoEngine::ON_EXITGAME.Remove(onExit);
}

TEST_F(VelmoEngineTest, StopDeactivatesTheEngineAndItsRoutines) {
    StartEngine();
    int frames = 0, resumed = 0;
    Subscribe(VelmoEngine::BEAT_BY_FRAME, [&] { ++frames; });
    // MakeRoutine is given the lambda itself, not the coroutine it returns. A coroutine lambda
    // reaches its captures through the closure object, so that object has to live as long as the
    // routine can be resumed.
    auto handle = VelmoEngine::StartRoutine(Host::MakeRoutine([&]() -> Host::Routine {
        for (;;) {
            ++resumed;
            co_yield nullptr;
        }
    }));
    Step();
    EXPECT_EQ(frames, 1);
    // Two passes after one frame: the routine runs to its first co_yield when it is started, and
    // the frame resumes it once.
    EXPECT_EQ(resumed, 2);
    VelmoEngine::Stop();
    // Three more frames must change nothing: no beat, no resume, and the frame counter stays at 1.
    Step(1.0 / 30, 3);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(resumed, 2);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(VelmoEngine::FrameCount(), 1u);
}

TEST_F(VelmoEngineTest, StopWithoutEngineDoesNothing) {
    VelmoEngine::Stop();
    EXPECT_TRUE(log.records.empty());
}

// Each of the three refused calls logs one line and drops its callback, and the two that return a
// handle return an empty one. StopRoutine has to accept such a handle.
TEST_F(VelmoEngineTest, WithoutEngineComponentRoutinesAndDelaysAreRefused) {
    int ran = 0;
    auto handle = VelmoEngine::StartRoutine(Host::MakeRoutine([&]() -> Host::Routine {
        ++ran;
        co_return;
    }));
    VelmoEngine::DelayInvoke(0, [&] { ++ran; });
    auto op = std::make_shared<Host::AsyncOperation>();
    auto h2 = VelmoEngine::StartAsyncOperation<Host::AsyncOperation>(op, [&](auto) { ++ran; });
    EXPECT_FALSE(handle);
    EXPECT_FALSE(h2);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(log.Count("Please initialize the game engine first"), 3u);
    VelmoEngine::StopRoutine(handle);  // nothing to stop
}

// The expected frame is delay / (timeScale * frameSeconds): 1 / (1 * 0.25) = 4, 1 / (0.5 * 0.25) =
// 8 and 1 / (2 * 0.25) = 2. A delay of 0 still waits for frame 1. These steps are exact in binary
// floating point, so their sums reach the delay without rounding; a step such as 0.1 could shift
// the result by a frame.
struct DelayCase {
    const char* name;
    float delay;
    double timeScale;
    double frameSeconds;
    int expectedFrame;  // frame at which fun runs
};

class DelayInvokeTest : public velmo::test::EngineTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayInvokeTest, RunsOnceAfterScaledTime) {
    const auto& c = GetParam();
    StartEngine();
    app->SetTimeScale(c.timeScale);
    int runs = 0;
    std::uint32_t atFrame = 0;
    VelmoEngine::DelayInvoke(c.delay, [&] {
        ++runs;
        atFrame = VelmoEngine::FrameCount();
    });
    EXPECT_EQ(runs, 0);  // never inside the call, not even for 0
    // Runs three frames past the expected one, so a delay that fired again would push the count
    // above 1.
    Step(c.frameSeconds, c.expectedFrame + 3);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(atFrame, static_cast<std::uint32_t>(c.expectedFrame));
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayInvokeTest,
                         ::testing::Values(DelayCase{"Zero", 0, 1, 0.25, 1},
                                           DelayCase{"OneSecond", 1, 1, 0.25, 4},
                                           DelayCase{"HalfSpeed", 1, 0.5, 0.25, 8},
                                           DelayCase{"DoubleSpeed", 1, 2, 0.25, 2}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Uses no fixture, because each row needs a harness for its own platform. The harness is local to
// the loop body, so one is gone before the next is built.
TEST(VelmoEngineStart, PlatformAppenderWritesTheStartLine) {
    struct Case {
        Host::RuntimePlatform platform;
        const char* startLine;
    };
    // The Android and editor rows go on to the call location, so only their front can be fixed.
    // The iPhone and Windows rows must end after the arrow, which the marker enforces.
    const Case cases[] = {
        {Host::RuntimePlatform::Android, "[INFO]  Velmo Game Engine (Release) -> -> -> ... VelmoEngine.cpp:"},
        {Host::RuntimePlatform::IPhonePlayer, "[INFO]  Velmo Game Engine (Release) -> -> ->$"},
        {Host::RuntimePlatform::Editor,
         "<color=cyan>[INFO]</color> Velmo Game Engine (Release) -> -> -> ... VelmoEngine.cpp:"},
        {Host::RuntimePlatform::WindowsPlayer, "[INFO]  Velmo Game Engine (Release) -> -> ->$"},
    };
    for (const auto& c : cases) {
        velmo::test::EngineHarness h(c.platform);
        h.StartEngine();
        auto entries = h.engineLog->Entries();
        ASSERT_FALSE(entries.empty());
        // A trailing '$' asks for the whole line.
        std::string expected = c.startLine;
        if (expected.back() == '$')
            EXPECT_EQ(entries[0].Text, expected.substr(0, expected.size() - 1));
        else
            EXPECT_EQ(entries[0].Text.rfind(expected, 0), 0u) << entries[0].Text;
        EXPECT_EQ(entries[0].Severity, Host::EngineLogSeverity::Information);
    }
}

// The fixture's application runs as Android, and the flags are already valid although no engine
// has been started.
TEST_F(VelmoEngineTest, PlatformFlagsFollowTheHostChoice) {
    EXPECT_TRUE(VelmoEngine::IsAndroid());
    EXPECT_TRUE(VelmoEngine::IsPlaying());
    EXPECT_FALSE(VelmoEngine::InEditor());
    EXPECT_FALSE(VelmoEngine::IsIOS());
    EXPECT_FALSE(VelmoEngine::IsWin());
    EXPECT_FALSE(VelmoEngine::IsMac());
    EXPECT_FALSE(VelmoEngine::IsWebGL());
    // The fixture's own harness has to go before another is built, since the flags reflect one
    // current application.
    Shutdown();
    velmo::test::EngineHarness editor(Host::RuntimePlatform::Editor);
    EXPECT_TRUE(VelmoEngine::InEditor());
    EXPECT_FALSE(VelmoEngine::IsAndroid());
}

}  // namespace

/*
 * Runs routines on a component and checks at which frame each step happens. A fixture holds one
 * application, one component and a list of events. Routines append events tagged with the frame
 * count, and tests advance time with host.Step and compare the list. Starting a routine runs its
 * first step at once, and later steps follow as frames pass or waits end. The remaining tests
 * cover what ends a routine: stopping, disabling, destroying, an exception or running out of
 * steps.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// It adds nothing to Component and serves as an owner for routines.
struct Runner : Component {};

// Member order matters: host is built before runner, because creating a node needs the
// application, and is destroyed after it.
struct RoutineTest : ::testing::Test {
    velmo::test::HostApp host;
    std::shared_ptr<Runner> runner = SceneNode::Create("runner")->AddComponent<Runner>();
    std::vector<std::string> events;

    // The frame is part of the text, so "b@1" checks both what ran and when.
    void mark(const std::string& what) {
        events.push_back(what + "@" + std::to_string(host.app->FrameCount()));
    }
};

TEST_F(RoutineTest, FirstStepRunsAtOnceAndNothingMeansNextFrame) {
    auto h = runner->StartRoutine(MakeRoutine([this]() -> Routine {
        mark("a");
        co_yield nullptr;
        mark("b");
        co_yield NextFrame{};
        mark("c");
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"a@0"}));
    // The routine ends at frame 2, and the third step shows that nothing more happens.
    host.Step(0.1, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"a@0", "b@1", "c@2"}));
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(runner->RunningRoutineCount(), 0u);
}

// The wait ends after 1 / (0.25 * timeScale) frames when scaled, so a scale of 0.5 gives 8. In
// real time it is 4 whatever the scale, even when that is 0.
struct WaitCase {
    const char* name;
    double timeScale;
    bool realtime;
    int frame;  // frame at which a 1 s wait ends with 0.25 s frames
};

class RoutineWaitTest : public RoutineTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RoutineWaitTest, WaitsInScaledOrRealTime) {
    const auto& c = GetParam();
    host.app->SetTimeScale(c.timeScale);
    runner->StartRoutine(MakeRoutine([this, realtime = c.realtime]() -> Routine {
        if (realtime)
            co_yield WaitForSecondsRealtime{1};
        else
            co_yield WaitForSeconds{1};
        mark("done");
    }));
    // Twelve steps outlast the slowest case of 8, so the comparison also proves that the wait ends
    // once.
    host.Step(0.25, 12);
    EXPECT_EQ(events, (std::vector<std::string>{"done@" + std::to_string(c.frame)}));
}

INSTANTIATE_TEST_SUITE_P(Waits, RoutineWaitTest,
                         ::testing::Values(WaitCase{"Scaled", 1, false, 4},
                                           WaitCase{"ScaledHalf", 0.5, false, 8},
                                           WaitCase{"ScaledDouble", 2, false, 2},
                                           WaitCase{"RealHalf", 0.5, true, 4},
                                           WaitCase{"RealFrozen", 0, true, 4}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(RoutineTest, WaitsOnAnAsyncOperation) {
    auto op = std::make_shared<AsyncOperation>();
    runner->StartRoutine(MakeRoutine([this, op]() -> Routine {
        co_yield op;
        mark("done");
    }));
    host.Step(0.1, 3);
    EXPECT_TRUE(events.empty());
    // Finishing comes after three idle frames, and the routine goes on in the next step, which is
    // frame 4.
    op->Finish();
    host.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"done@4"}));
}

TEST_F(RoutineTest, StoppedByDisableStopRoutineAndDestroy) {
    int ticks = 0;
    // A coroutine reads its captures through the lambda object, so the lambda is kept in a
    // variable that outlives the routines made from it.
    auto forever = [&ticks]() -> Routine {
        for (;;) {
            ++ticks;
            co_yield nullptr;
        }
    };
    auto h1 = runner->StartRoutine(forever());
    host.Step();
    EXPECT_EQ(ticks, 2);
    runner->SetEnabled(false);
    host.Step();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(h1.IsRunning());

    // Not active: refused.
    EXPECT_FALSE(runner->StartRoutine(forever()));
    EXPECT_EQ(host.engineLog->Count("Routine couldn't be started"), 1u);

    runner->SetEnabled(true);
    auto h2 = runner->StartRoutine(forever());
    runner->StopRoutine(h2);
    host.Step();
    // Starting h2 made the third tick. Had enabling the component revived h1, this step would have
    // made a fourth.
    EXPECT_EQ(ticks, 3);
    auto h3 = runner->StartRoutine(forever());
    Component::DestroyImmediate(runner);
    EXPECT_FALSE(h3.IsRunning());
}

TEST_F(RoutineTest, RoutineStoppingItselfAndThrowing) {
    // The first step runs inside StartRoutine, before self is assigned, so the routine must yield
    // once before it uses the handle.
    RoutineHandle self;
    self = runner->StartRoutine(MakeRoutine([&]() -> Routine {
        co_yield nullptr;
        runner->StopRoutine(self);
        mark("after stop");  // the step finishes; nothing runs after it
        co_yield nullptr;
        mark("never");
    }));
    runner->StartRoutine(MakeRoutine([&]() -> Routine {
        co_yield nullptr;
        throw std::runtime_error("routine broke");
    }));
    host.Step(0.1, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"after stop@1"}));
    // The exception doesn't escape from Step: it is logged once and its routine is dropped.
    EXPECT_EQ(host.engineLog->Count("routine broke"), 1u);
    EXPECT_EQ(runner->RunningRoutineCount(), 0u);
}

struct StartsInAwake : Component {
    int steps = 0;
    void Awake() override {
        StartRoutine(MakeRoutine([this]() -> Routine {
            for (;;) {
                ++steps;
                co_yield nullptr;
            }
        }));
    }
};

TEST_F(RoutineTest, RoutineStartedInAwakeRuns) {
    auto c = SceneNode::Create("awake")->AddComponent<StartsInAwake>();
    // Awake has already run when AddComponent returns, and the routine's first step with it.
    EXPECT_EQ(c->steps, 1);
    host.Step();
    EXPECT_EQ(c->steps, 2);
    EXPECT_EQ(host.engineLog->Count("couldn't be started"), 0u);
}

TEST_F(RoutineTest, HandWrittenRoutine) {
    // Starting takes left to 2, and each wait of 0.5 s spans two frames. It falls to 1 at frame 2
    // and to 0 at frame 4, where MoveNext returns false and the routine ends.
    struct Countdown : IRoutine {
        int left = 3;
        bool MoveNext() override { return --left > 0; }
        YieldInstruction Current() const override { return WaitForSeconds{0.5}; }
    };
    auto r = std::make_shared<Countdown>();
    auto h = runner->StartRoutine(r);
    host.Step(0.25, 3);
    EXPECT_EQ(r->left, 1);
    host.Step(0.25, 2);
    EXPECT_EQ(r->left, 0);
    EXPECT_FALSE(h.IsRunning());
}

}  // namespace

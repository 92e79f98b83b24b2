/*
 * Checks the application's frame times, pacing, posted work and quitting, and also platform names
 * and the single completion of an AsyncOperation. HostApp supplies an application on a clock the
 * test steps itself, so expected times can be exact; the threading test uses the system clock
 * because it needs real waits. Only one Application may exist at a time, so each one must be
 * destroyed before the next is made, as happens in every pass of the frame rate loop.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/core/ThreadId.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

TEST(Application, TimeStepsFromTheClock) {
    velmo::test::HostApp host;
    auto& app = *host.app;
    app.SetTimeScale(0.5);
    host.Step(0.25);
    EXPECT_EQ(app.FrameCount(), 1u);
    EXPECT_DOUBLE_EQ(app.UnscaledDeltaTime(), 0.25);
    EXPECT_DOUBLE_EQ(app.DeltaTime(), 0.125);
    host.Step(2.0);  // capped
    EXPECT_DOUBLE_EQ(app.UnscaledDeltaTime(), 1.0 / 3.0);
    // The first step adds 0.25 * 0.5 = 0.125. The second is cut from 2 s to 1/3 s and adds half of
    // that. Real time is neither cut nor scaled: 0.25 + 2 = 2.25.
    EXPECT_DOUBLE_EQ(app.Time(), 0.125 + 0.5 / 3.0);
    EXPECT_DOUBLE_EQ(app.RealtimeSinceStartup(), 2.25);
    EXPECT_DOUBLE_EQ(Time::DeltaTime(), app.DeltaTime());
    EXPECT_EQ(Time::FrameCount(), 2u);
}

TEST(Application, OnlyOneAtATime) {
    velmo::test::HostApp host;
    EXPECT_THROW(Application{}, std::logic_error);
    EXPECT_EQ(Application::Current(), host.app.get());
}

TEST(Application, RunPacesFramesAndStopsAtTheLimit) {
    ApplicationOptions options;
    options.TargetFrameRate = 20;
    velmo::test::HostApp host(options);
    EXPECT_EQ(host.app->Run(10), 10u);
    EXPECT_EQ(host.app->FrameCount(), 10u);
    // Nine waits of 1/20 s between ten frames.
    EXPECT_NEAR(host.clock->Monotonic(), 9.0 / 20.0, 1e-9);
}

TEST(Application, FrameRateDefaults) {
    struct Case {
        RuntimePlatform platform;
        int target;
        int vsync;
        double fps;
    };
    // A target of -1 leaves the rate to the platform and the VSyncCount; the last row shows an
    // explicit target of 60 being used.
    const Case cases[] = {{RuntimePlatform::Android, -1, 0, 30},
                          {RuntimePlatform::WebGLPlayer, -1, 0, 30},
                          {RuntimePlatform::WindowsPlayer, -1, 0, 0},
                          {RuntimePlatform::Editor, -1, 2, 30},
                          {RuntimePlatform::IPhonePlayer, 60, 0, 60}};
    for (const auto& c : cases) {
        ApplicationOptions o;
        o.Platform = c.platform;
        o.TargetFrameRate = c.target;
        o.VSyncCount = c.vsync;
        Application app(o);
        EXPECT_EQ(app.EffectiveFrameRate(), c.fps);
        EXPECT_EQ(Application::StartupPlatform(), c.platform);
    }
}

TEST(ApplicationThread, WorkPostedFromAnotherThreadRunsOnTheMainThreadAndQuitWakesTheLoop) {
    ApplicationOptions options;
    options.TargetFrameRate = 1;  // long waits: the post must wake the loop
    options.Clock = std::make_shared<SystemClock>();
    Application app(options);
    const int mainId = CurrentThreadId();
    int ranOn = 0;
    std::thread producer([&] {
        app.Post([&] {
            // Plain variables are enough here: this runs on the thread that called Run(), which is
            // also the one that reads `ranOn` later.
            ranOn = CurrentThreadId();
            app.Quit();
        });
    });
    const auto start = std::chrono::steady_clock::now();
    app.Run();
    producer.join();
    EXPECT_EQ(ranOn, mainId);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(app.QuitRequested());
}

TEST(Application, PlatformNames) {
    for (auto p : {RuntimePlatform::Android, RuntimePlatform::IPhonePlayer, RuntimePlatform::WebGLPlayer,
                   RuntimePlatform::WindowsPlayer, RuntimePlatform::OSXPlayer, RuntimePlatform::Editor})
        EXPECT_EQ(ParseRuntimePlatform(RuntimePlatformName(p)), p);
    // The names are not simply the enumerator names, so this one is not recognised.
    EXPECT_FALSE(ParseRuntimePlatform("Android"));
}

TEST(Application, AsyncOperationCompletesOnce) {
    auto op = std::make_shared<AsyncOperation>();
    int calls = 0;
    // Adds 1 only if the operation already counts as done when its handlers run. A second round
    // from the repeated Finish would make the sum 2, and the removed handler would add 100.
    op->AddCompleted([&](AsyncOperation& o) { calls += o.IsDone(); });
    auto removed = op->AddCompleted([&](AsyncOperation&) { calls += 100; });
    op->RemoveCompleted(removed);
    op->SetProgress(0.4f);
    EXPECT_FLOAT_EQ(op->Progress(), 0.4f);
    op->Finish();
    op->Finish();
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
    op->AddCompleted([&](AsyncOperation&) { calls += 10; });  // already done: at once
    EXPECT_EQ(calls, 11);
}

}  // namespace

#pragma once
// A fresh host application with a manual clock, optionally with the engine
// started on it, stepped frame by frame. Copy or include it for suites that
// ride the engine beat:
//
//   class MyTest : public velmo::test::EngineTest {};
//   TEST_F(MyTest, X) {
//       StartEngine();                    // VelmoEngine::Start(false)
//       Subscribe(VelmoEngine::BEAT_BY_FRAME, [&] { ... });
//       Step();                           // one frame of 1/30 s
//       Step(0.25, 4);                    // four frames of 0.25 s
//       EXPECT_EQ(log.Count("..."), 1u);  // Log records since StartEngine
//       EXPECT_EQ(engineLog->Count("..."), 1u);  // engine-log lines
//   }
//
// Teardown drops the subscriptions made through Subscribe, destroys the
// application (quit and destroy notifications) and with it the engine's run state.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "host/core/Application.h"
#include "host/core/Clock.h"
#include "host/core/EngineLog.h"
#include "tests/lite/LogCapture.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Sys/Event.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace velmo::test {

class EngineHarness {
public:
    explicit EngineHarness(
        Tech::Velmo::Host::RuntimePlatform platform = Tech::Velmo::Host::RuntimePlatform::Android)
        : clock(std::make_shared<Tech::Velmo::Host::ManualClock>()) {
        Tech::Velmo::Host::ApplicationOptions options;
        options.Platform = platform;
        options.Clock = clock;
        app = std::make_unique<Tech::Velmo::Host::Application>(options);
    }
    ~EngineHarness() { Shutdown(); }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    // Starts the engine; the log capture then receives the records again
    // (the engine's start replaces the appenders with the engine-log appender).
    void StartEngine(bool develop = false) {
        Tech::Velmo::Stage::Core::VelmoEngine::Start(develop);
        Tech::Velmo::Logger::Log::AddAppender(log.appender);
    }

    // Advances the clock by `seconds` and runs one frame, `frames` times.
    void Step(double seconds = 1.0 / 30.0, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            clock->Advance(seconds);
            app->RunFrame();
        }
    }

    template <class... A, class F>
    void Subscribe(Tech::Velmo::Sys::Event<A...>& event, F&& fn) {
        Tech::Velmo::Sys::Delegate<void(A...)> d(std::forward<F>(fn));
        event.Add(d);
        cleanups_.push_back([&event, d] { event.Remove(d); });
    }

    // Lets Debug records through (the default mask drops them).
    static void EnableDebug() {
        Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    }

    // Subscriptions go first, so handlers that capture a test's locals never
    // see the exit notifications; to observe those, reset `app` in the test.
    void Shutdown() {
        for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) (*it)();
        cleanups_.clear();
        if (app) app.reset();  // the engine's run state goes with it
    }

    Tech::Velmo::Host::ScopedEngineLogCapture engineLog;
    LogCapture log;
    std::shared_ptr<Tech::Velmo::Host::ManualClock> clock;
    std::unique_ptr<Tech::Velmo::Host::Application> app;

private:
    std::vector<std::function<void()>> cleanups_;
};

class EngineTest : public ::testing::Test, public EngineHarness {};

}  // namespace velmo::test

#pragma once
// A host application on a manual clock, for host tests.

#include <memory>

#include "host/core/Application.h"
#include "host/core/Clock.h"
#include "host/core/EngineLog.h"

namespace velmo::test {

struct HostApp {
    explicit HostApp(Tech::Velmo::Host::ApplicationOptions options = {})
        : clock(std::make_shared<Tech::Velmo::Host::ManualClock>()) {
        // Replaces a clock the caller may have set, so Step and the application share one.
        options.Clock = clock;
        app = std::make_unique<Tech::Velmo::Host::Application>(options);
    }
    void Step(double seconds = 1.0 / 30.0, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // Time moves first, so the frame already sees the new time.
            clock->Advance(seconds);
            app->RunFrame();
        }
    }
    Tech::Velmo::Host::ScopedEngineLogCapture engineLog;
    std::shared_ptr<Tech::Velmo::Host::ManualClock> clock;
    std::unique_ptr<Tech::Velmo::Host::Application> app;
};

}  // namespace velmo::test

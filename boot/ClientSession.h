#pragma once
// One run of the client, in the one start and stop order that the client
// program and the test kit share:
//
//   start: folders (install must exist, data is created), platform plug-in
//          answers, host application (which makes the engine context),
//          engine-facing setup (Android install folder, preference store,
//          bundle cache), the Startup component (which starts the engine);
//   stop:  platform plug-in thread, quit notification and scene teardown,
//          singletons, persist queue drained, preference store closed, host
//          application destroyed (the engine context and all run state with it).
//
// Every run starts from nothing: no state of an earlier run in the same
// process is seen. One session at a time per process; main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "boot/Export.h"
#include "host/core/Application.h"
#include "host/platform/ZorvPluginScript.h"

class VELMO_BOOT_API ClientSession {
public:
    struct Options {
        Tech::Velmo::Host::ApplicationOptions Host;  // StreamingAssetsPath / PersistentDataPath are the folders
        // Answers of the headless Android platform plug-in; none: the plug-in's defaults.
        std::optional<Tech::Velmo::Host::ZorvPluginScript> PlatformScript;
        // Runs on the new application before the Startup component is added
        // (input scripts, screenshot hooks, log capture).
        std::function<void(Tech::Velmo::Host::Application&)> BeforeStartup;
        // Longest wait for the persist queue at stop.
        std::chrono::milliseconds PersistDrain = std::chrono::seconds(10);
    };
    // What the stop order lets its caller do between its steps.
    struct StopHooks {
        // With the scene still standing (scene dump).
        std::function<void(Tech::Velmo::Host::Application&)> BeforeTeardown;
        // Once the scene is gone, with the run's state still there (asset report).
        std::function<void()> AfterTeardown;
        // Last, with the saves drained and the preference store closed, just
        // before the application and the run's state go (what holds objects on
        // its io_context: a session recording's timers).
        std::function<void()> BeforeRelease;
    };

    // Starts the run; std::runtime_error when a folder is unusable or another session runs.
    explicit ClientSession(Options options);
    // Stops the run if Stop was not called.
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Whether a session runs in this process.
    static bool AnyRunning();

    Tech::Velmo::Host::Application& App() { return *app_; }
    bool IsRunning() const { return app_ != nullptr; }
    // Stops the run (once). False when the persist queue did not drain in time.
    bool Stop(const StopHooks& hooks = {});
    // Whether this run's boot opened the update screen (kept after Stop).
    bool UpdateViewShown() const;

private:
    Options options_;
    std::unique_ptr<Tech::Velmo::Host::Application> app_;
    bool updateViewShown_ = false;
};

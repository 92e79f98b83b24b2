#pragma once
// The headless host engine's application: the loop, its clocks, the scenes
// and the main thread's io_context. One Application is live at a time; the
// framework reaches it through Application::Current() (and Time).
//
// A frame (RunFrame):
//   1. time step: real delta from the clock (capped at MaximumDeltaTime),
//      scaled delta = real delta * TimeScale, FrameCount + 1
//   2. ready io_context handlers (socket and HTTP completions, posted work)
//   3. Start of components that have not started
//   4. fixed steps: FixedUpdate as often as the fixed rate fits the scaled time
//   5. Update, in component creation order
//   6. routines that are due
//   7. LateUpdate
//   8. deferred destruction
// Run() repeats frames at the target frame rate and waits on the io_context
// between them, so completions are handled promptly but on the main thread.

#include <atomic>
#include <cstdint>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/RuntimePlatform.h"
#include "host/scene/Scene.h"
#include "host/scene/SceneNode.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API ApplicationOptions {
    RuntimePlatform Platform = RuntimePlatform::Android;
    // SystemClock when null.
    std::shared_ptr<IClock> Clock;
    // The read-only install folder and the writable per-user folder.
    std::string StreamingAssetsPath;
    std::string PersistentDataPath;
    std::string FirstSceneName = "Main";
    double FixedDeltaTime = 0.02;
    double MaximumDeltaTime = 1.0 / 3.0;
    // Frames per second for Run(); <= 0 uses the platform's default (see EffectiveFrameRate).
    int TargetFrameRate = -1;
    int VSyncCount = 0;
    // The screen in pixels and its density; a size below 1 or a negative
    // density falls back to these defaults.
    int ScreenWidth = 1280;
    int ScreenHeight = 720;
    float ScreenDpi = 320;
};

class VELMO_HOST_API Application {
public:
    explicit Application(ApplicationOptions options = {});
    // Shuts down (quit notification, destruction of every node) if not done yet.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application, or null.
    static Application* Current();
    // A number for this application's run, distinct for every application of the process (from 1).
    std::uint64_t RunId() const { return runId_; }

    // The layers above the host keep the state of a run with the application:
    // `factory` is called at the end of every later application's
    // construction, and what it makes is released after the scene teardown,
    // when the application is destroyed. One factory per process.
    using RunStateFactory = std::shared_ptr<void> (*)(Application&);
    static void SetRunStateFactory(RunStateFactory factory);
    // The platform chosen by the latest application (Android before any).
    static RuntimePlatform StartupPlatform();

    // Platform and folders.
    RuntimePlatform Platform() const { return options_.Platform; }
    bool IsEditor() const { return options_.Platform == RuntimePlatform::Editor; }
    bool IsMobilePlatform() const;
    // True from construction until Shutdown.
    bool IsPlaying() const { return !shutdown_; }
    const std::string& StreamingAssetsPath() const { return options_.StreamingAssetsPath; }
    const std::string& PersistentDataPath() const { return options_.PersistentDataPath; }
    // The thread that created the application.
    int MainThreadId() const { return mainThreadId_; }

    // Frame rate.
    int TargetFrameRate() const { return options_.TargetFrameRate; }
    void SetTargetFrameRate(int fps) { options_.TargetFrameRate = fps; }
    int VSyncCount() const { return options_.VSyncCount; }
    void SetVSyncCount(int count) { options_.VSyncCount = count < 0 ? 0 : count; }
    // Target frame rate when set; else 60 / vsync count; else 30 on mobile and
    // web platforms; else 0 (as fast as possible).
    double EffectiveFrameRate() const;

    // Screen (see also the static view Screen).
    int ScreenWidth() const { return options_.ScreenWidth; }
    int ScreenHeight() const { return options_.ScreenHeight; }
    float ScreenDpi() const { return options_.ScreenDpi; }
    // A resize (a rotated phone, a resized window); sizes below 1 are ignored.
    void SetScreenSize(int width, int height);
    void SetScreenDpi(float dpi);

    // Time.
    IClock& Clock() const { return *clock_; }
    double TimeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    // Scaled seconds of this frame (the fixed step inside FixedUpdate).
    double DeltaTime() const { return inFixedStep_ ? options_.FixedDeltaTime : deltaTime_; }
    double UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    // Scaled seconds since start, at the beginning of this frame.
    double Time() const { return inFixedStep_ ? fixedTime_ : time_; }
    double UnscaledTime() const { return unscaledTime_; }
    // Real seconds since the application started (live).
    double RealtimeSinceStartup() const;
    double FixedDeltaTime() const { return options_.FixedDeltaTime; }
    void SetFixedDeltaTime(double dt) { options_.FixedDeltaTime = dt > 0 ? dt : options_.FixedDeltaTime; }
    unsigned long long FrameCount() const { return frameCount_; }
    bool InFrame() const { return inFrame_; }

    // The loop.
    void RunFrame();
    // For a frame that was left by a jump out of it (a fatal signal caught
    // while a reloaded game module ran its first frames): resets the frame's
    // bookkeeping, so frames can run again. What the interrupted code held
    // (locks, half-made changes) is not undone.
    void AbandonFrame();
    // Runs frames until Quit() or until `maxFrames` frames ran (0: no limit),
    // then sends the quit notification when quitting. Returns the frames run.
    unsigned long long Run(unsigned long long maxFrames = 0);
    // Asks the loop to stop after the current frame; wakes a waiting loop. Any thread.
    void Quit();
    bool QuitRequested() const { return quitRequested_; }

    // Notifications to every active component.
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    void SetFocus(bool focus);
    bool IsFocused() const { return focused_; }
    // OnApplicationQuit, once.
    void NotifyQuit();
    // Quit notification (if not sent), then destruction of every node (OnDisable,
    // OnDestroy). Frames no longer run afterwards.
    void Shutdown();

    // The main thread's io_context: post work here from any thread.
    boost::asio::io_context& IoContext() { return io_; }
    void Post(std::function<void()> work);

    // Scenes.
    Scene& ActiveScene() { return *activeScene_; }
    // Loaded scenes in load order, the survivors' scene last when it exists.
    std::vector<Scene*> LoadedScenes() const;
    // Loads an empty scene named `name` and makes it active. Unless `additive`,
    // every node of the previously loaded scenes that was not marked to
    // survive is destroyed first. Then the scene-loaded handlers run.
    Scene& LoadScene(std::string name, bool additive = false);
    // Called at the start of every frame, before the time step and the input
    // it applies (a desktop window's events).
    void AddFrameStartHandler(std::function<void()> handler) { frameStart_.push_back(std::move(handler)); }
    // Called at the end of every frame, after deferred destruction (screenshots, test probes).
    void AddFrameEndHandler(std::function<void()> handler) { frameEnd_.push_back(std::move(handler)); }
    Scene& SurvivorScene();

    // The first active and enabled component of class T in the loaded scenes,
    // in creation order; null when none.
    template <class T>
    static std::shared_ptr<T> FindObjectOfType() {
        Application* app = Current();
        if (!app) return nullptr;
        for (Component* c : app->components_)
            if (c && c->IsActiveAndEnabled())
                if (auto* t = dynamic_cast<T*>(c)) return std::shared_ptr<T>(c->shared_from_this(), t);
        return nullptr;
    }
    template <class T>
    static std::vector<std::shared_ptr<T>> FindObjectsOfType() {
        std::vector<std::shared_ptr<T>> out;
        Application* app = Current();
        if (!app) return out;
        for (Component* c : app->components_)
            if (c && c->IsActiveAndEnabled())
                if (auto* t = dynamic_cast<T*>(c))
                    out.push_back(std::shared_ptr<T>(c->shared_from_this(), t));
        return out;
    }

private:
    friend class SceneNode;
    friend class Component;

    void registerComponent(Component* c);
    void unregisterComponent(Component* c);
    void queueDestroy(std::shared_ptr<SceneNode> node);
    void queueDestroy(std::shared_ptr<Component> component);
    void runDestroys();
    void compact();
    void pollIo();
    template <class F>
    void forEachActive(F&& f);

    ApplicationOptions options_;
    std::shared_ptr<IClock> clock_;
    boost::asio::io_context io_;
    int mainThreadId_ = 0;

    double startReal_ = 0;
    double lastFrameReal_ = 0;
    double timeScale_ = 1;
    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double time_ = 0;
    double unscaledTime_ = 0;
    double fixedTime_ = 0;
    double fixedAccumulator_ = 0;
    bool inFixedStep_ = false;
    unsigned long long frameCount_ = 0;
    bool inFrame_ = false;

    std::atomic<bool> quitRequested_{false};
    bool quitNotified_ = false;
    bool shutdown_ = false;
    bool paused_ = false;
    bool focused_ = true;

    std::vector<std::unique_ptr<Scene>> scenes_;  // loaded, in load order
    Scene* activeScene_ = nullptr;
    std::shared_ptr<void> runState_;  // made by the run-state factory
    std::uint64_t runId_ = 0;
    std::unique_ptr<Scene> survivorScene_;
    std::vector<std::function<void()>> frameStart_;
    std::vector<std::function<void()>> frameEnd_;

    std::vector<Component*> components_;  // creation order; null slots compacted between frames
    int walking_ = 0;
    bool needsCompact_ = false;
    std::vector<std::shared_ptr<SceneNode>> pendingNodes_;
    std::vector<std::shared_ptr<Component>> pendingComponents_;
};

// A static view of the current application's time, so code without a handle
// to the application can read the frame's clocks.
class VELMO_HOST_API Time {
public:
    static double DeltaTime();
    static double UnscaledDeltaTime();
    static double GameTime();
    static double UnscaledTime();
    static double RealtimeSinceStartup();
    static double TimeScale();
    static void SetTimeScale(double scale);
    static double FixedDeltaTime();
    static unsigned long long FrameCount();
};

}  // namespace Tech::Velmo::Host

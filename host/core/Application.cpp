/*
 * Runs the host's main loop and owns what it works on: the clocks, the scenes, the component list
 * and the io_context. Run calls RunFrame repeatedly and waits between frames, and RunFrame passes
 * control to handlers and component hooks in a fixed order. Hooks may add or remove components
 * during a walk, so removal then only empties a slot, and queued destruction waits until the
 * frame's walks are over. The lists have no lock; work from another thread comes in through the
 * io_context, and Quit uses an atomic flag.
 */
#include "host/core/Application.h"

#include <fmt/format.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>

#include "host/core/EngineLog.h"
#include "host/core/SessionTap.h"
#include "host/input/Input.h"
#include "host/core/ThreadId.h"
#include "host/web/WebRequest.h"

namespace Tech::Velmo::Host {

namespace {
std::atomic<Application*> g_current{nullptr};
std::atomic<RuntimePlatform> g_platform{RuntimePlatform::Android};
std::atomic<Application::RunStateFactory> g_runStateFactory{nullptr};
constexpr const char* kSurvivorSceneName = "DontDestroyOnLoad";
}  // namespace

// clock_ is built from options_, not from the moved-from parameter, so options_ must stay declared
// before clock_.
Application::Application(ApplicationOptions options)
    : options_(std::move(options)),
      clock_(options_.Clock ? options_.Clock : std::make_shared<SystemClock>()) {
    Application* expected = nullptr;
    // Claims the single slot atomically before any other global changes. A second application
    // throws here, and since its destructor then does not run, the first one stays current.
    if (!g_current.compare_exchange_strong(expected, this))
        throw std::logic_error("Application: another host application is already running");
    g_platform = options_.Platform;
    static std::atomic<std::uint64_t> runs{0};
    runId_ = ++runs;
    mainThreadId_ = CurrentThreadId();
    if (options_.FixedDeltaTime <= 0) options_.FixedDeltaTime = 0.02;
    if (options_.MaximumDeltaTime <= 0) options_.MaximumDeltaTime = 1.0 / 3.0;
    const ApplicationOptions defaults;
    if (options_.ScreenWidth < 1 || options_.ScreenHeight < 1) {
        options_.ScreenWidth = defaults.ScreenWidth;
        options_.ScreenHeight = defaults.ScreenHeight;
    }
    // Written as a negation so that NaN also falls back to the default.
    if (!(options_.ScreenDpi >= 0)) options_.ScreenDpi = defaults.ScreenDpi;
    // Both start from one reading, so the first frame's delta covers the time since construction.
    startReal_ = lastFrameReal_ = clock_->Monotonic();
    scenes_.push_back(std::make_unique<Scene>(options_.FirstSceneName));
    activeScene_ = scenes_.back().get();
    Input::OnApplicationStart();
    // Runs last, so the factory gets an application that already has its clock and first scene. If
    // it throws, the destructor is skipped, so the slot has to be released by hand.
    if (auto factory = g_runStateFactory.load()) {
        try {
            runState_ = factory(*this);
        } catch (...) {
            g_current = nullptr;
            throw;
        }
    }
}

Application::~Application() {
    // Teardown hooks may still call Current(), and nodes may still use the run state, so both
    // outlive Shutdown.
    Shutdown();
    runState_.reset();
    g_current = nullptr;
}

void Application::SetRunStateFactory(RunStateFactory factory) {
    g_runStateFactory = factory;
}

Application* Application::Current() {
    return g_current.load();
}

RuntimePlatform Application::StartupPlatform() {
    return g_platform.load();
}

bool Application::IsMobilePlatform() const {
    return options_.Platform == RuntimePlatform::Android ||
           options_.Platform == RuntimePlatform::IPhonePlayer;
}

// The first setting that applies wins: with no target rate, a VSyncCount of 2 gives 60 / 2 = 30.
double Application::EffectiveFrameRate() const {
    if (options_.TargetFrameRate > 0) return options_.TargetFrameRate;
    if (options_.VSyncCount > 0) return 60.0 / options_.VSyncCount;
    if (IsMobilePlatform() || options_.Platform == RuntimePlatform::WebGLPlayer) return 30;
    return 0;
}

void Application::SetScreenSize(int width, int height) {
    if (width < 1 || height < 1) return;
    options_.ScreenWidth = width;
    options_.ScreenHeight = height;
}

void Application::SetScreenDpi(float dpi) {
    if (dpi >= 0) options_.ScreenDpi = dpi;
}

double Application::RealtimeSinceStartup() const {
    return clock_->Monotonic() - startReal_;
}

void Application::registerComponent(Component* c) {
    components_.push_back(c);
}

void Application::unregisterComponent(Component* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it == components_.end()) return;
    // Erasing during a walk would shift later components down and make the loop skip one, so the
    // slot is only nulled and compact removes it later.
    if (walking_ > 0) {
        *it = nullptr;
        needsCompact_ = true;
    } else {
        components_.erase(it);
    }
}

void Application::compact() {
    if (!needsCompact_ || walking_ > 0) return;
    std::erase(components_, nullptr);
    needsCompact_ = false;
}

template <class F>
void Application::forEachActive(F&& f) {
    // A counter rather than a flag because walks can nest, as when an Update calls SetPaused. Only
    // the outermost walk lets compact run.
    ++walking_;
    // Components added during the walk wait for the next one.
    const std::size_t n = components_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Read by index each time: an earlier callback may have nulled the slot, or grown the
        // vector and moved its storage.
        Component* c = components_[i];
        if (c && c->active_) f(c);
    }
    --walking_;
    compact();
}

void Application::pollIo() {
    // Quit leaves the context stopped, and a stopped context runs nothing until it is restarted.
    if (io_.stopped()) io_.restart();
    // An exception leaves poll with handlers still waiting, so it is logged and poll is called
    // again; only a normal return ends the loop.
    for (;;) {
        try {
            io_.poll();
            return;
        } catch (const std::exception& e) {
            EngineLog::Error(std::string("Unhandled exception in a main-thread handler: ") + e.what());
        } catch (...) {
            EngineLog::Error("Unhandled exception in a main-thread handler");
        }
    }
}

void Application::RunFrame() {
    // A hook or handler that calls RunFrame from within a frame returns here at once.
    if (shutdown_ || inFrame_) return;
    inFrame_ = true;
    // By index: a handler may add another (it runs from the next frame on).
    const std::size_t starts = frameStart_.size();
    for (std::size_t i = 0; i < starts; ++i) frameStart_[i]();
    // A recorded run latches its clocks here; a replay takes the recorded ones.
    if (auto* tap = SessionTap::Current()) tap->FrameStarting(*this, frameCount_ + 1);

    const double now = clock_->Monotonic();
    // A clock that steps backwards counts as no time passed.
    const double raw = std::max(0.0, now - lastFrameReal_);
    lastFrameReal_ = now;
    // Time above the cap is discarded, not carried over. With the default cap, a 2 s stall adds
    // 1/3 s to unscaledTime_, and at a time scale of 0.5 it adds 1/6 s to time_.
    unscaledDeltaTime_ = std::min(raw, options_.MaximumDeltaTime);
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    ++frameCount_;
    unscaledTime_ += unscaledDeltaTime_;
    time_ += deltaTime_;
    // Input queued since the last frame becomes this frame's input state.
    Input::OnFrameStart(frameCount_, RealtimeSinceStartup());

    pollIo();
    // Web request transfers advance and report once per frame, on this thread.
    WebRequest::Pump();

    forEachActive([](Component* c) {
        if (!c->started_) {
            // Set before the hook so that Start is tried only once. Components registered during
            // this walk or later have it unset, so the started_ checks below hold their updates
            // back until a later frame has started them.
            c->started_ = true;
            c->hook("Start", [c] { c->Start(); });
        }
    });

    fixedAccumulator_ += deltaTime_;
    // The remainder carries over: a scaled delta of 0.05 with a step of 0.02 runs two steps and
    // leaves about 0.01. At time scale 0 nothing is added, so no step runs.
    while (fixedAccumulator_ >= options_.FixedDeltaTime) {
        fixedAccumulator_ -= options_.FixedDeltaTime;
        fixedTime_ += options_.FixedDeltaTime;
        // While this is set, DeltaTime() and Time() return the fixed step's values instead of the
        // frame's.
        inFixedStep_ = true;
        forEachActive([](Component* c) {
            if (c->started_) c->hook("FixedUpdate", [c] { c->FixedUpdate(); });
        });
        inFixedStep_ = false;
    }

    forEachActive([](Component* c) {
        if (c->started_) c->hook("Update", [c] { c->Update(); });
    });

    const unsigned long long frame = frameCount_;
    const double time = time_;
    forEachActive([&](Component* c) { c->resumeRoutines(frame, time, RealtimeSinceStartup()); });

    forEachActive([](Component* c) {
        if (c->started_) c->hook("LateUpdate", [c] { c->LateUpdate(); });
    });

    runDestroys();
    inFrame_ = false;
    // Handlers may add handlers; those run from the next frame on.
    const std::size_t n = frameEnd_.size();
    for (std::size_t i = 0; i < n; ++i) frameEnd_[i]();
}

void Application::AbandonFrame() {
    inFrame_ = false;
    inFixedStep_ = false;
    // The interrupted walks never reached their decrement, and compact does nothing while the
    // count is above zero.
    walking_ = 0;
    compact();
}

unsigned long long Application::Run(unsigned long long maxFrames) {
    // An io_context with no outstanding work stops by itself; the guard keeps it open for the
    // waits between frames.
    auto guard = boost::asio::make_work_guard(io_);
    unsigned long long frames = 0;
    double due = clock_->Monotonic();
    while (!quitRequested_ && !shutdown_) {
        RunFrame();
        ++frames;
        if (quitRequested_ || (maxFrames > 0 && frames >= maxFrames)) break;
        const double fps = EffectiveFrameRate();
        if (fps > 0) {
            // The deadline advances from the previous one, not from now, so the time a frame takes
            // is absorbed. At 30 fps, a frame due at 10.000 that ends at 10.010 waits until about
            // 10.033.
            due += 1.0 / fps;
            const double now = clock_->Monotonic();
            if (due < now) due = now;  // fell behind: do not rush to catch up
            if (io_.stopped()) io_.restart();
            clock_->WaitUntil(io_, due);
        } else {
            pollIo();
        }
    }
    guard.reset();
    // Stopping at maxFrames sends no notification, so Run can be called again to continue.
    if (quitRequested_) NotifyQuit();
    return frames;
}

void Application::Quit() {
    // Set before the stop, so a loop woken by it already sees the request.
    quitRequested_ = true;
    io_.stop();
}

void Application::SetPaused(bool paused) {
    if (shutdown_ || paused_ == paused) return;
    paused_ = paused;
    forEachActive(
        [paused](Component* c) { c->hook("OnApplicationPause", [&] { c->OnApplicationPause(paused); }); });
}

void Application::SetFocus(bool focus) {
    if (shutdown_ || focused_ == focus) return;
    focused_ = focus;
    forEachActive(
        [focus](Component* c) { c->hook("OnApplicationFocus", [&] { c->OnApplicationFocus(focus); }); });
}

void Application::NotifyQuit() {
    if (quitNotified_ || shutdown_) return;
    // Set before the hooks, so one that calls NotifyQuit again does not start a second round.
    quitNotified_ = true;
    forEachActive([](Component* c) { c->hook("OnApplicationQuit", [c] { c->OnApplicationQuit(); }); });
}

void Application::Shutdown() {
    if (shutdown_) return;
    NotifyQuit();
    runDestroys();
    auto destroyScene = [](Scene& scene) {
        // A copy, because destroying a node may change the scene's own list.
        auto roots = scene.roots_;
        for (const auto& r : roots) r->destroyNow();
        scene.roots_.clear();
    };
    for (auto& s : scenes_) destroyScene(*s);
    if (survivorScene_) destroyScene(*survivorScene_);
    for (auto& s : scenes_) s->loaded_ = false;
    // Set only now because NotifyQuit returns early once it is true. The handlers polled below
    // already see it, so a RunFrame from one of them does nothing.
    shutdown_ = true;
    // Drop handlers that still hold framework objects.
    io_.stop();
    io_.restart();
    try {
        io_.poll();
    } catch (...) {
    }
}

void Application::Post(std::function<void()> work) {
    if (work) boost::asio::post(io_, std::move(work));
}

std::vector<Scene*> Application::LoadedScenes() const {
    std::vector<Scene*> out;
    for (const auto& s : scenes_) out.push_back(s.get());
    if (survivorScene_) out.push_back(survivorScene_.get());
    return out;
}

Scene& Application::SurvivorScene() {
    if (!survivorScene_) survivorScene_ = std::make_unique<Scene>(kSurvivorSceneName);
    return *survivorScene_;
}

Scene& Application::LoadScene(std::string name, bool additive) {
    if (!additive) {
        // `old` keeps the scenes alive while their nodes are destroyed, so activeScene_ stays
        // valid until it is replaced. Pointers to these scenes from LoadedScenes dangle once this
        // block ends. The survivors' scene is kept apart and is not touched.
        auto old = std::move(scenes_);
        scenes_.clear();
        for (auto& s : old) {
            auto roots = s->roots_;
            for (const auto& r : roots) r->destroyNow();
            s->roots_.clear();
            s->loaded_ = false;
        }
    }
    scenes_.push_back(std::make_unique<Scene>(std::move(name)));
    activeScene_ = scenes_.back().get();
    return *activeScene_;
}

void Application::queueDestroy(std::shared_ptr<SceneNode> node) {
    pendingNodes_.push_back(std::move(node));
}

void Application::queueDestroy(std::shared_ptr<Component> component) {
    pendingComponents_.push_back(std::move(component));
}

void Application::runDestroys() {
    // Destroying something may queue more, so each batch is moved out first and the loop repeats
    // until both lists are empty. A node queued by a component's destruction still goes in the
    // same pass.
    while (!pendingNodes_.empty() || !pendingComponents_.empty()) {
        auto components = std::move(pendingComponents_);
        pendingComponents_.clear();
        for (const auto& c : components) c->destroyNow();
        auto nodes = std::move(pendingNodes_);
        pendingNodes_.clear();
        for (const auto& n : nodes) n->destroyNow();
    }
}

// Without an application these readers fall back to neutral values: 0 for times and counts, 1 for
// the scale, and 0.02 for the fixed step, which matches the option's default.
double Time::DeltaTime() {
    auto* a = Application::Current();
    return a ? a->DeltaTime() : 0;
}
double Time::UnscaledDeltaTime() {
    auto* a = Application::Current();
    return a ? a->UnscaledDeltaTime() : 0;
}
double Time::GameTime() {
    auto* a = Application::Current();
    return a ? a->Time() : 0;
}
double Time::UnscaledTime() {
    auto* a = Application::Current();
    return a ? a->UnscaledTime() : 0;
}
double Time::RealtimeSinceStartup() {
    auto* a = Application::Current();
    return a ? a->RealtimeSinceStartup() : 0;
}
double Time::TimeScale() {
    auto* a = Application::Current();
    return a ? a->TimeScale() : 1;
}
void Time::SetTimeScale(double scale) {
    if (auto* a = Application::Current()) a->SetTimeScale(scale);
}
double Time::FixedDeltaTime() {
    auto* a = Application::Current();
    return a ? a->FixedDeltaTime() : 0.02;
}
unsigned long long Time::FrameCount() {
    auto* a = Application::Current();
    return a ? a->FrameCount() : 0;
}

}  // namespace Tech::Velmo::Host

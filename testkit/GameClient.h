#pragma once
// GameClient: boots an install folder in this process, headless, on a manual
// clock, so a game module's tests step frames and assert on what the module
// did. Works with any test framework; nothing here asserts by itself.
//
//   Tech::Velmo::TestKit::GameClient client({.Install = "build/my-game/install"});
//   client.Boot();
//   ASSERT_TRUE(client.StepUntilLog("Login screen shown"));
//
// One client at a time per process: the engine, its buses and the loaded
// module are process-wide. The module is loaded once per process and stays,
// unless ReloadModule replaced it: then it goes when the client shuts down.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/EngineLog.h"
#include "host/input/Input.h"
#include "host/core/Rect.h"
#include "host/core/RuntimePlatform.h"
#include "host/core/Vector2.h"

#include "testkit/Export.h"

class ClientSession;
class ModuleReloader;

namespace Tech::Velmo::Host {
class Application;
class SceneNode;
class Texture2D;
}

namespace Tech::Velmo::TestKit {

struct VELMO_TESTKIT_API ClientOptions {
    // The read-only install folder (as velmo_pack_install writes it).
    std::filesystem::path Install;
    // The writable folder; empty: a fresh temporary folder, removed when the client ends.
    std::filesystem::path Data;
    Host::RuntimePlatform Platform = Host::RuntimePlatform::Android;
    // Real and game time that pass per stepped frame.
    double FrameSeconds = 1.0 / 30.0;
    // Answers of the headless Android platform plug-in (the JSON format of
    // velmo-client --platform-script), as text or as a file. Without either,
    // every request with an answer gets "success" with empty values.
    std::string PlatformScript;
    std::filesystem::path PlatformScriptFile;
    // Session recording (docs/RECORDING.md): RecordTo writes the session as it
    // runs; ReplayFrom runs a recorded session instead (see Replay). The data
    // folder then starts as the recording's.
    std::filesystem::path RecordTo;
    std::filesystem::path ReplayFrom;
    // The localisation language, as velmo-client --lang takes it ("fr",
    // "French"); empty: English. Boot throws for a name it does not know.
    std::string Lang;
};

class VELMO_TESTKIT_API GameClient {
public:
    explicit GameClient(ClientOptions options);
    // Shuts the client down if that was not done yet.
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // Starts the application and puts the boot component in the first scene,
    // as the client program does. No frame runs yet. Throws std::runtime_error
    // when the install folder is missing, the platform script does not parse,
    // or a client is already running.
    void Boot();
    // Runs frames, each FrameSeconds of time later than the one before.
    void Step(int frames = 1);
    // Runs frames until at least `seconds` of time has passed.
    void StepSeconds(double seconds);
    // Runs frames until `done` returns true (checked after each frame) or
    // `maxFrames` have run; tells which.
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 600);
    // StepUntil a log line containing `text` has been written.
    bool StepUntilLog(std::string_view text, int maxFrames = 600);
    // For work that other threads finish (platform plug-in answers, the
    // persist thread): steps frames with a millisecond of real time between
    // them until `done` or until `timeout` of real time has passed.
    bool StepUntilReal(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Quit notification, destruction of the scene, the boot services and the
    // preference store. The data folder stays until the client is destroyed.
    void Shutdown();

    bool IsRunning() const { return app_ != nullptr; }
    unsigned long long FrameCount() const;
    Host::Application& App();
    Host::ManualClock& Clock() { return *clock_; }
    const std::filesystem::path& InstallFolder() const { return options_.Install; }
    const std::filesystem::path& DataFolder() const { return data_; }

    // Every line of the engine log since Boot (the framework's log records end up here too).
    std::vector<std::string> LogLines() const;
    // Lines of at least warning severity.
    std::vector<std::string> WarningsAndErrors() const;
    bool LogHas(std::string_view text) const { return LogCount(text) > 0; }
    std::size_t LogCount(std::string_view text) const;

    // The screen as the client would show it now (cameras, then the overlay
    // user interface); WriteScreenshot saves it as a PNG.
    std::shared_ptr<Host::Texture2D> CaptureScreen() const;
    bool WriteScreenshot(const std::filesystem::path& file, std::string* error = nullptr) const;

    // Input, applied at the start of the next frame (or the frame/time the
    // event names). Tap: a touch (phones) or a left click (desktop and editor
    // platforms) down on the next free frame and up on the one after, then one
    // frame with no touch, so taps queued back to back are separate clicks.
    void Inject(const Host::InjectedInput& input);
    void Tap(Host::Vector2 screenPosition);
    // Queues a whole input script (JSON lines, see the README). False, with
    // "line N: reason" in `error`, when a line does not parse; nothing is queued then.
    // By name: the first active node of that name anywhere in the loaded
    // scenes, or a path from a root ("Canvas/Menu/StartButton"); null when none.
    std::shared_ptr<Host::SceneNode> FindNode(std::string_view pathOrName) const;
    // The node's rectangle on the screen, in Tap's coordinates: its
    // RectTransform as its canvas draws it, else its sprite through the first
    // camera that shows the node's layer. Null without either.
    std::optional<Host::Rect> NodeScreenRect(std::string_view pathOrName) const;
    // Taps the centre of NodeScreenRect. False, with the reason in `error`
    // and nothing queued, when the node is missing or has no rectangle.
    bool TapNode(std::string_view pathOrName, std::string* error = nullptr);
    bool InjectScript(const std::string& text, std::string* error = nullptr);
    bool InjectScriptFile(const std::filesystem::path& file, std::string* error = nullptr);

    // Waits (up to `timeout`) until every queued save has reached the disk.
    bool FlushSaves(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // With ReplayFrom, after Boot: runs the recorded frames (all of them, or up
    // to `untilFrame`) back to back and compares each with the recording.
    // The first difference ("frame 42: scene node ... field text: ..."), or
    // nullopt when every frame matched.
    std::optional<std::string> Replay(unsigned long long untilFrame = 0);
    // The recording's last whole frame (ReplayFrom), 0 otherwise.
    unsigned long long RecordedFrames() const;

    // Live reload in this process, as velmo-client --watch does it
    // (boot/ModuleReloader.h): the module file at `path` is checked as the
    // boot checks a module (an ELF shared object; in the data folder only
    // with a valid signature), the running module gets its BeforeUnload hook
    // and is taken out and unloaded, and the new one is loaded and started,
    // with the update screen shown again. The data folder stays as it is. A
    // new module that fails to load or throws while it starts is replaced by
    // the previous one at once; one that crashes or throws in its first
    // frames (run by Step) is replaced then. True when the new module runs.
    struct ReloadResult {
        bool Reloaded = false;
        bool RolledBack = false;
        // The log line that said what happened.
        std::string Message;
        double Milliseconds = 0;
        explicit operator bool() const { return Reloaded; }
    };
    ReloadResult ReloadModule(const std::filesystem::path& path);
    // Reopens these bundles from their files, as a watching client does when
    // they change: assets loaded from them from now on are the new ones, and
    // the module's plug-ins hear of it (IReloadHooks::AfterBundlesReloaded).
    // Bundles that are not loaded are left alone. Returns the reloaded names.
    std::vector<std::string> ReloadBundles(const std::vector<std::string>& names);
    // Whether the reloaded module is still in its first frames, and the log
    // line of the last rollback (empty when none happened).
    bool ReloadOnTrial() const;
    std::string LastRollback() const;

    // Records every message of this name sent on the message bus from now on;
    // Messages gives their text forms in order.
    void RecordMessages(const std::string& name);
    std::vector<std::string> Messages(const std::string& name) const;

private:
    struct MessageRecorder;
    struct Recording;
    // Recording and replay around Boot and Shutdown (GameClientRecording.cpp).
    void startRecording(std::shared_ptr<Host::IClock>& clock);
    void attachRecording();
    void endRecording();

    ClientOptions options_;
    std::filesystem::path data_;
    bool ownsData_ = false;
    std::uint64_t nextTapFrame_ = 0;
    std::shared_ptr<Host::ManualClock> clock_;
    std::unique_ptr<Host::ScopedEngineLogCapture> log_;
    std::unique_ptr<ClientSession> session_;
    std::unique_ptr<ModuleReloader> reloader_;
    Host::Application* app_ = nullptr;  // the session's
    std::map<std::string, std::shared_ptr<MessageRecorder>> recorders_;
    std::shared_ptr<Recording> recording_;  // shared: its type is complete only in GameClientRecording.cpp
};

}  // namespace Tech::Velmo::TestKit

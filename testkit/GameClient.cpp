/*
 * Runs the client inside a test process under a hand-driven clock, so a test decides when frames
 * pass and can inject input, read the log, take screenshots and reload the module. Boot checks its
 * options, picks a data folder and starts a session; the Step methods then advance the clock and
 * run frames through the module reloader. A non-null app_ means the client is running, and most
 * methods turn into no-ops or return empty results without it. Taps and scripts are only queued,
 * so frames must be stepped before they take effect. Shutdown ends the run but keeps the data
 * folder and the captured log, so the same client can boot again on its own saves.
 */
#include "testkit/GameClient.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "boot/ClientSession.h"
#include "boot/ModuleReloader.h"
#include "host/core/Application.h"
#include "host/input/InputScript.h"
#include "host/render/Camera.h"
#include "host/render/Sprite.h"
#include "host/render/SpriteRenderer.h"
#include "host/scene/Canvas.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "host/render/SoftwareRenderer.h"
#include "host/platform/ZorvPluginScript.h"
#include "velmo_lite/I18n/I18nEngine.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Persist/DataPersistManager.h"

namespace Tech::Velmo::TestKit {

namespace fs = std::filesystem;

// The listener on the bus holds a plain pointer to this object, so it must stay at one address
// until the listener is removed. The listener is kept here because removal needs it.
struct GameClient::MessageRecorder {
    std::string name;
    std::vector<std::string> texts;
    Msg::MsgListener listener;
};

namespace {

// The pid separates processes and the counter separates clients within one, so the first call in
// process 4211 gives velmo_testkit_4211_1. Pids come back, hence the removal of whatever an
// earlier process left under the same name.
fs::path freshDataFolder() {
    static std::atomic<int> counter{0};
    auto path = fs::temp_directory_path() /
                ("velmo_testkit_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// The smallest screen rectangle that holds these screen points.
Host::Rect bounding(const Host::Vector2* points, std::size_t n) {
    // Seeded from the first point, so n must be at least 1. Points (3, 5) and (1, 9) give x 1, y
    // 5, width 2, height 4.
    float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (std::size_t i = 1; i < n; ++i) {
        x0 = std::min(x0, points[i].x);
        x1 = std::max(x1, points[i].x);
        y0 = std::min(y0, points[i].y);
        y1 = std::max(y1, points[i].y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

GameClient::GameClient(ClientOptions options)
    : options_(std::move(options)), clock_(std::make_shared<Host::ManualClock>()) {}

// The session stops before the folder goes, because stopping may still write there. A folder the
// caller named is left alone, and the error code keeps a failed removal from throwing out of a
// destructor.
GameClient::~GameClient() {
    Shutdown();
    if (ownsData_) {
        std::error_code ec;
        fs::remove_all(data_, ec);
    }
}

void GameClient::Boot() {
    if (app_) throw std::runtime_error("GameClient::Boot: this client is already running");
    // A frame number left from a longer earlier run would hold back the first taps of this one.
    nextTapFrame_ = 0;
    std::error_code ec;
    if (!fs::is_directory(options_.Install, ec))
        throw std::runtime_error("GameClient::Boot: install folder " + options_.Install.string() + " does not exist");
    Host::ZorvPluginScript script;
    try {
        // The file wins when both a file and a text are given; with neither, the default-built
        // script is used.
        if (!options_.PlatformScriptFile.empty()) script = Host::ZorvPluginScript::LoadFile(options_.PlatformScriptFile.string());
        else if (!options_.PlatformScript.empty()) script = Host::ZorvPluginScript::Parse(options_.PlatformScript);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("GameClient::Boot: platform script: ") + e.what());
    }
    std::optional<I18n::LanguageType> lang = I18n::LanguageType::English;
    if (!options_.Lang.empty()) lang = I18n::I18nEngine::ParseLanguage(options_.Lang);
    if (!lang) throw std::runtime_error("GameClient::Boot: unknown language \"" + options_.Lang + "\"");
    // All the checks up to here come before any member that describes the run is set up, so a
    // refused Boot leaves nothing to undo.
    if (ClientSession::AnyRunning()) throw std::runtime_error("GameClient::Boot: another client is running in this process");
    // Chosen once per client: a second Boot after Shutdown finds data_ filled and reuses the
    // folder, saves included.
    if (data_.empty()) {
        if (options_.Data.empty()) {
            data_ = freshDataFolder();
            ownsData_ = true;
        } else {
            data_ = options_.Data;
        }
    }
    // Capturing starts before the session does, so that lines logged during startup are kept too.
    // A new Boot replaces the previous run's log.
    log_ = std::make_unique<Host::ScopedEngineLogCapture>();

    // The same start as the client program's.
    std::shared_ptr<Host::IClock> clock = clock_;
    startRecording(clock);
    ClientSession::Options session;
    session.Host.Platform = options_.Platform;
    session.Host.Clock = clock;
    session.Host.StreamingAssetsPath = options_.Install.string();
    session.Host.PersistentDataPath = data_.string();
    session.PlatformScript = std::move(script);
    // Runs while the ClientSession constructor is still at work, before session_ is assigned, so
    // app_ is set here for whatever needs it during startup.
    session.BeforeStartup = [this, lang](Host::Application& app) {
        app_ = &app;
        I18n::I18nEngine::SetLanguage(*lang);
        attachRecording();
    };
    try {
        session_ = std::make_unique<ClientSession>(std::move(session));
    } catch (const std::exception& e) {
        // The hook may already have set app_ to an application that went with the failed session.
        // Clearing it lets Boot be called again; the data folder stays chosen.
        app_ = nullptr;
        endRecording();
        log_.reset();
        throw std::runtime_error(std::string("GameClient::Boot: ") + e.what());
    }
    app_ = &session_->App();
    // Follows the module from its load at the first frame, so it can be reloaded.
    reloader_ = std::make_unique<ModuleReloader>();
}

void GameClient::Step(int frames) {
    for (int i = 0; i < frames && app_; ++i) {
        // Time moves before the frame runs, so the frame sees the new time.
        clock_->Advance(options_.FrameSeconds);
        reloader_->RunFrame(*app_);
    }
}

// Rounds up to whole frames: 0.25 s in frames of 0.1 s takes three. The small slack absorbs
// rounding: ten additions of 0.1 give 0.9999999999999999, which could otherwise cost an eleventh
// frame for one second. FrameSeconds must be above zero, or the end is not reached.
void GameClient::StepSeconds(double seconds) {
    const double end = clock_->Monotonic() + seconds;
    while (app_ && clock_->Monotonic() + 1e-9 < end) Step();
}

// The condition is tested before the first frame and after each one, so one that already holds
// costs no frame, and maxFrames 0 is a plain test.
bool GameClient::StepUntil(const std::function<bool()>& done, int maxFrames) {
    if (done()) return true;
    for (int i = 0; i < maxFrames && app_; ++i) {
        Step();
        if (done()) return true;
    }
    return false;
}

bool GameClient::StepUntilLog(std::string_view text, int maxFrames) {
    if (StepUntil([&] { return LogHas(text); }, maxFrames)) return true;
    // The test's output then shows what the client did instead.
    const auto lines = LogLines();
    // Capped by the number of lines, so the start index below cannot wrap around: 50 lines print
    // from index 30, 3 lines from index 0.
    const std::size_t shown = std::min<std::size_t>(lines.size(), 20);
    std::fprintf(stderr, "GameClient::StepUntilLog: no \"%.*s\" after %d frames; the last %zu log lines:\n",
                 static_cast<int>(text.size()), text.data(), maxFrames, shown);
    for (std::size_t i = lines.size() - shown; i < lines.size(); ++i) std::fprintf(stderr, "  %s\n", lines[i].c_str());
    return false;
}

std::shared_ptr<Host::SceneNode> GameClient::FindNode(std::string_view pathOrName) const {
    if (!app_) return nullptr;
    return Host::SceneNode::Find(pathOrName);
}

// Tries the canvas rectangle first and falls back to the sprite, also when a RectTransform has no
// canvas above it. The result is an upright box around the four corners, so a rotated node gets a
// box larger than itself.
std::optional<Host::Rect> GameClient::NodeScreenRect(std::string_view pathOrName) const {
    auto node = FindNode(pathOrName);
    if (!node) return std::nullopt;
    if (auto rect = node->GetComponent<Host::RectTransform>()) {
        Host::Canvas* canvas = nullptr;
        if (auto c = node->GetComponentInParent<Host::Canvas>()) canvas = c->RootCanvas();
        if (canvas && canvas->Node()) {
            Host::Vector3 corners[4];
            rect->GetWorldCorners(corners);
            Host::Vector2 screen[4];
            auto camera = canvas->WorldCamera();
            // A camera-mode canvas without a camera is measured like an overlay.
            const bool viaCamera = canvas->GetRenderMode() == Host::RenderMode::ScreenSpaceCamera && camera;
            // An overlay canvas's root is the screen, centred on its middle (as the renderer draws it).
            const Host::Vector2 half = Host::Canvas::ScreenSize() / 2.0f;
            for (int i = 0; i < 4; ++i) {
                if (viaCamera) {
                    const Host::Vector3 s = camera->WorldToScreenPoint(corners[i]);
                    screen[i] = {s.x, s.y};
                } else {
                    // Local coordinates count from the screen's middle. On a 1280 x 720 screen,
                    // local (-540, -260) plus half (640, 360) is pixel (100, 100).
                    const Host::Vector3 local = canvas->Node()->InverseTransformPoint(corners[i]);
                    screen[i] = {local.x + half.x, local.y + half.y};
                }
            }
            return bounding(screen, 4);
        }
    }
    auto renderer = node->GetComponent<Host::SpriteRenderer>();
    auto sprite = renderer ? renderer->GetSprite() : nullptr;
    if (!sprite) return std::nullopt;
    std::shared_ptr<Host::Camera> camera;
    for (const auto& c : Host::Camera::AllCameras())
        if ((c->CullingMask() >> node->Layer()) & 1) camera = c;  // the last drawn is the one seen on top
    if (!camera) return std::nullopt;
    const Host::Rect& r = sprite->GetRect();
    const Host::Vector2 pivot = sprite->NormalizedPivot();  // from the top-left corner
    // Pixels become world units around the pivot. A 200 x 100 sprite at 100 pixels per unit with
    // pivot (0.5, 0.25) has w 2 and h 1, so left is -1, right 1, top 0.25 and bottom -0.75.
    const float w = r.width / sprite->PixelsPerUnit(), h = r.height / sprite->PixelsPerUnit();
    const float left = -pivot.x * w, right = (1 - pivot.x) * w, top = pivot.y * h, bottom = -(1 - pivot.y) * h;
    const Host::Vector3 corners[4] = {{left, bottom, 0}, {left, top, 0}, {right, top, 0}, {right, bottom, 0}};
    Host::Vector2 screen[4];
    for (int i = 0; i < 4; ++i) {
        const Host::Vector3 s = camera->WorldToScreenPoint(node->TransformPoint(corners[i]));
        screen[i] = {s.x, s.y};
    }
    return bounding(screen, 4);
}

// Aims at the centre of the node's box without checking what lies in front, so a covering node may
// take the tap. True means the tap was queued, not that the node reacted.
bool GameClient::TapNode(std::string_view pathOrName, std::string* error) {
    const std::string name(pathOrName);
    if (!FindNode(pathOrName)) {
        if (error) *error = "no active node \"" + name + "\" in the loaded scenes";
        return false;
    }
    auto rect = NodeScreenRect(pathOrName);
    if (!rect) {
        if (error) *error = "node \"" + name + "\" has neither a rectangle on a canvas nor a sprite a camera shows";
        return false;
    }
    Tap(rect->center());
    return true;
}

void GameClient::Inject(const Host::InjectedInput& input) { Host::Input::InjectInput(input); }

void GameClient::Tap(Host::Vector2 at) {
    using Kind = Host::InjectedInput::Kind;
    const bool phone = options_.Platform == Host::RuntimePlatform::Android || options_.Platform == Host::RuntimePlatform::IPhonePlayer;
    // A touch that comes down on the frame right after another was lifted is
    // not seen until all fingers are up, so each tap leaves one touch-free
    // frame after its up: Tap(); Tap() gives two clicks.
    const std::uint64_t next = std::max<std::uint64_t>(FrameCount() + 1, nextTapFrame_);
    nextTapFrame_ = next + 3;
    Host::InjectedInput down, up;
    down.kind = phone ? Kind::TouchBegan : Kind::MouseDown;
    up.kind = phone ? Kind::TouchEnded : Kind::MouseUp;
    down.position = at;
    up.position = at;
    down.frame = next;
    up.frame = next + 1;
    // A mouse has a position before it is pressed, so the move is queued ahead of the press for
    // the same frame.
    if (!phone) {
        Host::InjectedInput move;
        move.kind = Kind::MouseMove;
        move.position = at;
        move.frame = next;
        Inject(move);
    }
    Inject(down);
    Inject(up);
}

// All or nothing: a parse error anywhere queues none of the events.
bool GameClient::InjectScript(const std::string& text, std::string* error) {
    auto parsed = Host::InputScript::Parse(text);
    if (parsed.error) {
        if (error) *error = "line " + std::to_string(parsed.error->line) + ": " + parsed.error->message;
        return false;
    }
    Host::InputScript::Inject(parsed.events);
    return true;
}

bool GameClient::InjectScriptFile(const fs::path& file, std::string* error) {
    auto parsed = Host::InputScript::Load(file.string());
    if (parsed.error) {
        if (error) *error = "line " + std::to_string(parsed.error->line) + ": " + parsed.error->message;
        return false;
    }
    Host::InputScript::Inject(parsed.events);
    return true;
}

bool GameClient::FlushSaves(std::chrono::milliseconds timeout) { return Persist::DataPersistManager::Drain(timeout); }

// For work that finishes on other threads in real time. The timeout is wall-clock time, while game
// time still advances one frame per pass; the short sleep gives those threads room to run. The
// condition is tested once more after the last frame before giving up.
bool GameClient::StepUntilReal(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (!app_ || std::chrono::steady_clock::now() >= end) return false;
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// May be called repeatedly, or without a Boot. Recorded messages are dropped even when no session
// runs, so read Messages first; the log stays readable.
void GameClient::Shutdown() {
    for (auto& [name, recorder] : recorders_) Msg::MsgBus::RemoveListener(name, recorder->listener);
    recorders_.clear();
    if (!session_) return;
    // Cleared before the stop, so calls made during teardown find the client not running.
    app_ = nullptr;
    ClientSession::StopHooks hooks;
    // A reloaded module goes with the scene, while the run's state is still there.
    hooks.AfterTeardown = [this] {
        reloader_.reset();
        endRecording();
    };
    session_->Stop(hooks);
    // Does nothing if the hook has already released it; either way the reloader goes before the
    // session.
    reloader_.reset();
    session_.reset();
}

unsigned long long GameClient::FrameCount() const { return app_ ? app_->FrameCount() : 0; }

Host::Application& GameClient::App() {
    if (!app_) throw std::runtime_error("GameClient::App: the client is not running");
    return *app_;
}

std::vector<std::string> GameClient::LogLines() const {
    std::vector<std::string> lines;
    if (!log_) return lines;
    for (auto& e : (*log_)->Entries()) lines.push_back(std::move(e.Text));
    return lines;
}

std::vector<std::string> GameClient::WarningsAndErrors() const {
    std::vector<std::string> lines;
    if (!log_) return lines;
    for (auto& e : (*log_)->Entries())
        if (e.Severity != Host::EngineLogSeverity::Information) lines.push_back(std::move(e.Text));
    return lines;
}

std::size_t GameClient::LogCount(std::string_view text) const { return log_ ? (*log_)->Count(text) : 0; }

std::shared_ptr<Host::Texture2D> GameClient::CaptureScreen() const {
    if (!app_) return nullptr;
    return Host::ScreenCapture::CaptureScreenshotAsTexture();
}

bool GameClient::WriteScreenshot(const fs::path& file, std::string* error) const {
    if (!app_) {
        if (error) *error = "the client is not running";
        return false;
    }
    return Host::ScreenCapture::CaptureScreenshot(file.string(), error);
}

// Also works before Boot, which catches messages sent during startup. Asking again for the same
// name keeps the texts gathered so far.
void GameClient::RecordMessages(const std::string& name) {
    if (recorders_.contains(name)) return;
    auto recorder = std::make_shared<MessageRecorder>();
    recorder->name = name;
    // A shared pointer captured by the listener would make the recorder own itself and never be
    // freed. The map holds it instead, and Shutdown removes the listener before clearing the map.
    MessageRecorder* raw = recorder.get();
    recorder->listener = Msg::MsgListener([raw](Msg::MsgData* msg) { raw->texts.push_back(msg ? msg->ToString() : "null"); });
    Msg::MsgBus::AddListener(name, recorder->listener, false, "GameClient.RecordMessages");
    recorders_.emplace(name, std::move(recorder));
}

// Empty both for a name that was not recorded and for one with no messages yet.
std::vector<std::string> GameClient::Messages(const std::string& name) const {
    auto it = recorders_.find(name);
    return it == recorders_.end() ? std::vector<std::string>{} : it->second->texts;
}

GameClient::ReloadResult GameClient::ReloadModule(const fs::path& path) {
    ReloadResult result;
    if (!app_ || !reloader_) {
        result.Message = "GameClient::ReloadModule: the client is not running";
        return result;
    }
    auto r = reloader_->ReloadFile(path);
    // Both flags stay false for any other outcome, so Message has to be read to learn what
    // happened.
    result.Reloaded = r.outcome == ModuleReloader::Outcome::Reloaded;
    result.RolledBack = r.outcome == ModuleReloader::Outcome::RolledBack;
    result.Message = std::move(r.message);
    result.Milliseconds = r.milliseconds;
    return result;
}

std::vector<std::string> GameClient::ReloadBundles(const std::vector<std::string>& names) {
    if (!app_ || !reloader_) return {};
    return reloader_->ReloadBundles(names);
}

bool GameClient::ReloadOnTrial() const { return reloader_ && reloader_->InTrial(); }

// The reloader holds this text, so it is gone after Shutdown.
std::string GameClient::LastRollback() const { return reloader_ ? reloader_->LastRollback() : std::string(); }

}  // namespace Tech::Velmo::TestKit

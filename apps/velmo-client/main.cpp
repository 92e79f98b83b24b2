// velmo-client: boots an install folder with a writable folder, headless.
//
//   velmo-client [--install DIR] [--data DIR] [--platform android|ios|webgl|windows|macos|editor]
//                [--frames N] [--fps N] [--screen WxH] [--dpi N] [--dump-scene FILE]
//                [--input FILE] [--fixed-step SECONDS] [--trace-input] [--raw-log] [--platform-script FILE]
//                [--lang LANG]
//                [--asset-report FILE] [--screenshot FILE --at-frame N]... [--watch [--watch-settle MS]]
//                [--window [--window-scale N] [--vsync] [--mouse-as-touch]] [--audio-out FILE.wav] (WindowRun.h)
//                [--record FILE [--record-secrets]] [--record-input FILE] [--replay FILE [--until-frame N] [--force]]
//
// --platform-script gives the headless Android plug-in its answers (README, "Platform script").
// --watch (development) reloads the module and its bundles when the install folder changes.
//
// The host loop runs until the game quits, a signal arrives or the frame limit is reached.

#include <CLI/CLI.hpp>

#include <boost/asio/signal_set.hpp>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_lite/I18n/I18nEngine.h"
#include "apps/velmo-client/OutputFile.h"
#include "apps/velmo-client/Recording.h"
#include "apps/velmo-client/Screenshots.h"
#include "boot/ClientSession.h"
#include "apps/velmo-client/ScriptedRun.h"
#include "apps/velmo-client/WindowRun.h"
#include "apps/velmo-client/Watch.h"
#include "boot/ModuleReloader.h"
#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/input/InputScript.h"
#include "host/core/RuntimePlatform.h"
#include "host/scene/SceneDump.h"
#include "host/platform/CrashReportService.h"
#include "host/platform/ZorvPlugin.h"
#include "velmo_stage/Assets/AssetReport.h"

namespace {

// The demo folders sit beside the build's bin/ folder; an installed client has
// none and needs --install. Found from the executable, so nothing absolute is
// built in.
std::string demoFolder(const char* name) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string("demo/") + name;
    return (exe.parent_path().parent_path() / "demo" / name).string();
}

// Without --data: the build's demo data folder when the client runs from a
// build tree, else $XDG_DATA_HOME/velmo/<channel> (~/.local/share/...), so an
// installed client never writes under its prefix. The channel is the first
// line of the install folder's platform_config.
std::string defaultDataFolder(const std::string& install) {
    std::error_code ec;
    if (std::filesystem::is_directory(demoFolder("install"), ec)) return demoFolder("data");
    std::string channel;
    std::ifstream in(std::filesystem::path(install) / "platform_config");
    std::getline(in, channel);
    std::erase_if(channel, [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'); });
    if (channel.empty() || channel == "." || channel == "..") channel = "default";
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".local" / "share";
    else base = std::filesystem::temp_directory_path();
    return (base / "velmo" / channel).string();
}

struct ClientOptions {
    std::string install = demoFolder("install");
    std::string data;
    std::string platform = "android";
    unsigned long long frames = 0;
    int fps = 30;
    bool rawLog = false;
    std::string screen = "1280x720";
    float dpi = 320;
    std::string dumpScene;
    std::string input;
    double fixedStep = 0;
    bool traceInput = false;
    std::string platformScript;
    std::string assetReport;
    std::string lang;
    bool watch = false;
    int watchSettleMs = 200;
};

// "WxH" with both sides between 1 and 16384 pixels.
bool parseScreen(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11) return false;
    auto side = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 5) return false;
        int v = 0;
        for (char ch : digits) {
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + (ch - '0');
        }
        if (v < 1 || v > 16384) return false;
        out = v;
        return true;
    };
    const std::string_view all(text);
    return side(all.substr(0, x), width) && side(all.substr(x + 1), height);
}

// CLI::Range lets "nan" through: every comparison with it is false.
const CLI::Validator Finite(
    [](std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(v) ? std::string() : "must be a finite number, not " + text;
    },
    "FINITE");

}  // namespace

int main(int argc, char** argv) {
    using namespace Tech::Velmo;

    ClientOptions opts;
    CLI::App cli{"velmo-client: boot a Velmo game client headless"};
    cli.set_version_flag("--version", std::string("velmo-client ") + VELMO_VERSION);
    cli.add_option("--install", opts.install, "read-only install folder")->capture_default_str();
    cli.add_option("--data", opts.data, "writable per-user folder (default: the build's demo/data, or $XDG_DATA_HOME/velmo/<channel>)");
    cli.add_option("--platform", opts.platform, "android|ios|webgl|windows|macos|editor")
        ->check(CLI::IsMember({"android", "ios", "webgl", "windows", "macos", "editor"}))
        ->capture_default_str();
    cli.add_option("--frames", opts.frames, "stop after N frames (0: run until quit)")->capture_default_str();
    auto* fpsOption = cli.add_option("--fps", opts.fps, "target frame rate")
                          ->check(CLI::Range(1, 1000))
                          ->capture_default_str();
    cli.add_option("--screen", opts.screen, "screen size in pixels, WxH")
        ->check([](const std::string& value) {
            int w = 0, h = 0;
            return parseScreen(value, w, h) ? std::string() : std::string("expected WxH, e.g. 1280x720");
        })
        ->capture_default_str();
    cli.add_option("--dpi", opts.dpi, "screen dots per inch")->check(Finite)->check(CLI::Range(1.0f, 10000.0f))->capture_default_str();
    cli.add_option("--input", opts.input, "replay an input script (JSON lines, see README)");
    cli.add_option("--fixed-step", opts.fixedStep, "advance every clock by exactly SECONDS per frame")
        ->check(Finite)
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_flag("--trace-input", opts.traceInput, "print every input message as a JSON line");
    cli.add_option("--lang", opts.lang, "localisation language: a code (en, fr, ...) or a name (French, ...)")
        ->check([](const std::string& value) {
            return Tech::Velmo::I18n::I18nEngine::ParseLanguage(value)
                       ? std::string()
                       : std::string("unknown language (codes: cn en tw jp kr sp fr gm gr rs il, or names such as French)");
        });
    VelmoClient::Screenshots screenshots;
    screenshots.AddOptions(cli);
    VelmoClient::DesktopRun desktop;
    desktop.AddOptions(cli);
    cli.add_option("--dump-scene", opts.dumpScene, "write the scene tree as JSON to FILE at exit");
    cli.add_flag("--raw-log", opts.rawLog, "keep the engine log's colour markup exactly as logged");
    cli.add_option("--platform-script", opts.platformScript, "JSON answers of the headless Android plug-in");
    cli.add_option("--asset-report", opts.assetReport, "write a JSON report of asset handles at exit");
    VelmoClient::Recording recording;
    recording.AddOptions(cli);
    auto* dataOption = cli.get_option("--data");
    auto* watchFlag =
        cli.add_flag("--watch", opts.watch, "development: reload the module and its bundles when the install folder changes");
    cli.add_option("--watch-settle", opts.watchSettleMs, "with --watch: how long a changed file must stay quiet, in ms")
        ->check(CLI::Range(0, 60000))
        ->needs(watchFlag)
        ->capture_default_str();
    CLI11_PARSE(cli, argc, argv);
    if (opts.rawLog) Host::EngineLog::SetSink(std::make_shared<Host::StderrEngineLogSink>(Host::EngineLogMarkup::Raw));
    if (!screenshots.Check() || !desktop.Check()) return 2;

    // The whole script is checked before anything boots.
    Host::InputScriptResult script;
    if (!opts.input.empty()) {
        script = Host::InputScript::Load(opts.input);
        if (script.error) {
            std::fprintf(stderr, "velmo-client: input script %s line %zu: %s\n", opts.input.c_str(), script.error->line,
                         script.error->message.c_str());
            return 2;
        }
    }

    if (opts.data.empty()) {
        opts.data = defaultDataFolder(opts.install);
        std::fprintf(stderr, "velmo-client: data folder %s (--data chooses another)\n", opts.data.c_str());
    }

    if (recording.Active()) {
        const int status = recording.Prepare({opts.install, opts.data, opts.platform, opts.screen, opts.dpi, opts.fps,
                                              fpsOption->count() > 0, opts.fixedStep, opts.frames},
                                             dataOption->count() > 0);
        if (status != 0) return status;
    }

    std::optional<Host::ZorvPluginScript> platformScript;
    if (!opts.platformScript.empty() && !recording.Replaying()) {
        try {
            platformScript = Host::ZorvPluginScript::LoadFile(opts.platformScript);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmo-client: %s\n", e.what());
            return 2;
        }
    }

    Host::ApplicationOptions hostOptions;
    hostOptions.Platform = *Host::ParseRuntimePlatform(opts.platform);
    hostOptions.StreamingAssetsPath = opts.install;
    hostOptions.PersistentDataPath = opts.data;
    hostOptions.TargetFrameRate = opts.fps;
    parseScreen(opts.screen, hostOptions.ScreenWidth, hostOptions.ScreenHeight);
    hostOptions.ScreenDpi = opts.dpi;
    std::shared_ptr<Host::ManualClock> fixedClock;
    if (opts.fixedStep > 0) hostOptions.Clock = fixedClock = VelmoClient::MakeFixedStepClock();
    hostOptions.Clock = recording.WrapClock(hostOptions.Clock);
    // The signal handler, the window and the scripted input are set up on the
    // application before the boot component runs; the session holds the start
    // and stop order.
    ClientSession::Options sessionOptions;
    sessionOptions.Host = hostOptions;
    sessionOptions.PlatformScript = std::move(platformScript);
    std::optional<boost::asio::signal_set> signals;
    bool signalled = false;
    bool windowFailed = false;
    sessionOptions.BeforeStartup = [&](Host::Application& app) {
        // A fatal signal from here on leaves a report in the writable folder (velmo-tool symbolize).
        std::string crashError;
        if (!Host::CrashReportService::ArmFatalSignalReports(
                (std::filesystem::path(app.PersistentDataPath()) / "crash_reports").string(), &crashError))
            std::fprintf(stderr, "velmo-client: no crash reports: %s\n", crashError.c_str());
        // First: a window that cannot open leaves nothing behind on the application.
        if (!desktop.Start(app, hostOptions.Platform)) {
            windowFailed = true;  // it said why
            throw std::runtime_error("no window");
        }
        recording.Attach(app);
        Host::InputScript::Inject(script.events);
        if (opts.traceInput) VelmoClient::TraceInput(stdout);
        if (!opts.lang.empty()) Tech::Velmo::I18n::I18nEngine::SetLanguage(*Tech::Velmo::I18n::I18nEngine::ParseLanguage(opts.lang));
        signals.emplace(app.IoContext(), SIGINT, SIGTERM);
        signals->async_wait([&app, &signalled](const boost::system::error_code& error, int) {
            if (!error) {
                signalled = true;
                app.Quit();
            }
        });
        screenshots.Install(app);
    };
    std::unique_ptr<ClientSession> session;
    try {
        session = std::make_unique<ClientSession>(std::move(sessionOptions));
    } catch (const std::exception& e) {
        if (!windowFailed) std::fprintf(stderr, "velmo-client: %s\n", e.what());
        return 2;
    }
    Host::Application& app = session->App();
    std::unique_ptr<ModuleReloader> reloader;
    std::unique_ptr<VelmoClient::InstallWatch> watch;
    // The boot component asks for 60 frames per second; a rate given on the command line wins.
    if (fpsOption->count() > 0) app.SetTargetFrameRate(opts.fps);
    if (recording.Replaying()) {
        recording.RunReplay(app);
    } else if (opts.watch) {
        // Attached before the first frame, so it follows the boot's module load.
        try {
            reloader = std::make_unique<ModuleReloader>();
            watch = std::make_unique<VelmoClient::InstallWatch>(opts.install, ModuleReloader::ModuleFile(),
                                                                 ModuleReloader::BundleFolder(),
                                                                 std::chrono::milliseconds(opts.watchSettleMs));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmo-client: --watch: %s\n", e.what());
            signals.reset();
            return 2;
        }
        VelmoClient::RunWatching(app, *reloader, *watch, fixedClock.get(), opts.fixedStep, opts.frames);
    } else if (fixedClock) {
        VelmoClient::RunFixedStep(app, *fixedClock, opts.fixedStep, opts.frames);
    } else {
        app.Run(opts.frames);
    }
    // The signal set lives on the application's io_context, which the stop destroys.
    signals.reset();
    // Closing the window is the desktop's SIGTERM.
    if (desktop.Closed()) signalled = true;
    int status = desktop.Finish() ? 0 : 1;
    ClientSession::StopHooks hooks;
    // Before the scene teardown, which destroys every node.
    hooks.BeforeTeardown = [&](Host::Application& running) {
        if (opts.dumpScene.empty()) return;
        std::string error;
        if (!VelmoClient::OutputFile::Write(opts.dumpScene, Host::SceneDump::ToJson(running), error)) {
            std::fprintf(stderr, "velmo-client: scene dump failed: %s\n", error.c_str());
            status = 1;
        }
    };
    // What is still held once the scene is gone has leaked.
    hooks.AfterTeardown = [&] {
        // A module a reload brought in goes with its code before the leaks are counted.
        reloader.reset();
        Stage::Assets::AssetReport::LogLeakSummary();
        if (opts.assetReport.empty()) return;
        std::string error;
        if (!VelmoClient::OutputFile::Write(opts.assetReport, Stage::Assets::AssetReport::Build().dump(2) + "\n", error)) {
            std::fprintf(stderr, "velmo-client: asset report failed: %s\n", error.c_str());
            status = 1;
        }
    };
    int replayStatus = 0;
    hooks.BeforeRelease = [&] {
        if (fixedClock) VelmoClient::EndFixedStep();
        replayStatus = recording.Finish();
    };
    session->Stop(hooks);
    const bool pictures = screenshots.Report();
    if (replayStatus > 0) return replayStatus;
    if (recording.Replaying()) return status != 0 ? status : (pictures ? 0 : 1);
    // A boot that stopped before the update screen is a failure for scripts and CI.
    if (!session->UpdateViewShown() && !signalled) {
        std::fprintf(stderr, "velmo-client: the boot did not reach the update screen\n");
        return 1;
    }
    if (status != 0) return status;
    return pictures ? 0 : 1;
}

// velmo-client: boots an install folder with a writable folder, headless.
//
//   velmo-client [--install DIR] [--data DIR] [--platform android|ios|webgl|windows|macos|editor]
//                [--frames N] [--fps N] [--screen WxH] [--dpi N] [--dump-scene FILE]
//                [--input FILE] [--fixed-step SECONDS] [--trace-input] [--raw-log] [--platform-script FILE]
//                [--asset-report FILE] [--screenshot FILE --at-frame N]... [--watch [--watch-settle MS]]
//
// --platform-script gives the headless Android plug-in its answers (README, "Platform script").
// --watch (development) reloads the module and its bundles when the install folder changes.
//
// The host loop runs until the game quits, a signal arrives or the frame limit is reached.

#include <CLI/CLI.hpp>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/velmo-client/Screenshots.h"
#include "boot/ClientSession.h"
#include "apps/velmo-client/ScriptedRun.h"
#include "apps/velmo-client/Watch.h"
#include "boot/ModuleReloader.h"
#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/input/InputScript.h"
#include "host/core/RuntimePlatform.h"
#include "host/scene/SceneDump.h"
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

struct ClientOptions {
    std::string install = demoFolder("install");
    std::string data = demoFolder("data");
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

}  // namespace

int main(int argc, char** argv) {
    using namespace Tech::Velmo;

    ClientOptions opts;
    CLI::App cli{"velmo-client: boot a Velmo game client headless"};
    cli.add_option("--install", opts.install, "read-only install folder")->capture_default_str();
    cli.add_option("--data", opts.data, "writable per-user folder")->capture_default_str();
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
    cli.add_option("--dpi", opts.dpi, "screen dots per inch")->check(CLI::Range(1.0f, 10000.0f))->capture_default_str();
    cli.add_option("--input", opts.input, "replay an input script (JSON lines, see README)");
    cli.add_option("--fixed-step", opts.fixedStep, "advance every clock by exactly SECONDS per frame")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_flag("--trace-input", opts.traceInput, "print every input message as a JSON line");
    VelmoClient::Screenshots screenshots;
    screenshots.AddOptions(cli);
    cli.add_option("--dump-scene", opts.dumpScene, "write the scene tree as JSON to FILE at exit");
    cli.add_flag("--raw-log", opts.rawLog, "keep the engine log's colour markup exactly as logged");
    cli.add_option("--platform-script", opts.platformScript, "JSON answers of the headless Android plug-in");
    cli.add_option("--asset-report", opts.assetReport, "write a JSON report of asset handles at exit");
    auto* watchFlag =
        cli.add_flag("--watch", opts.watch, "development: reload the module and its bundles when the install folder changes");
    cli.add_option("--watch-settle", opts.watchSettleMs, "with --watch: how long a changed file must stay quiet, in ms")
        ->check(CLI::Range(0, 60000))
        ->needs(watchFlag)
        ->capture_default_str();
    CLI11_PARSE(cli, argc, argv);
    if (opts.rawLog) Host::EngineLog::SetSink(std::make_shared<Host::StderrEngineLogSink>(Host::EngineLogMarkup::Raw));
    if (!screenshots.Check()) return 2;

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

    std::optional<Host::ZorvPluginScript> platformScript;
    if (!opts.platformScript.empty()) {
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
    // The signal handler and the scripted input are set up on the application
    // before the boot component runs; the session holds the start and stop order.
    ClientSession::Options sessionOptions;
    sessionOptions.Host = hostOptions;
    sessionOptions.PlatformScript = std::move(platformScript);
    std::optional<boost::asio::signal_set> signals;
    bool signalled = false;
    sessionOptions.BeforeStartup = [&](Host::Application& app) {
        Host::InputScript::Inject(script.events);
        if (opts.traceInput) VelmoClient::TraceInput(stdout);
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
        std::fprintf(stderr, "velmo-client: %s\n", e.what());
        return 2;
    }
    Host::Application& app = session->App();
    // The boot component asks for 60 frames per second; a rate given on the command line wins.
    if (fpsOption->count() > 0) app.SetTargetFrameRate(opts.fps);
    // Attached before the first frame, so it follows the boot's module load.
    std::unique_ptr<ModuleReloader> reloader;
    std::unique_ptr<VelmoClient::InstallWatch> watch;
    if (opts.watch) {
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
    int status = 0;
    ClientSession::StopHooks hooks;
    // Before the scene teardown, which destroys every node.
    hooks.BeforeTeardown = [&](Host::Application& running) {
        if (opts.dumpScene.empty()) return;
        std::string error;
        if (!Host::SceneDump::WriteFile(running, opts.dumpScene, error)) {
            std::fprintf(stderr, "velmo-client: scene dump failed: %s\n", error.c_str());
            status = 1;
        }
    };
    // What is still held once the scene is gone has leaked.
    hooks.AfterTeardown = [&] {
        // A module a reload brought in goes with its code before the leaks are counted.
        reloader.reset();
        Stage::Assets::AssetReport::LogLeakSummary();
        if (!opts.assetReport.empty()) Stage::Assets::AssetReport::Write(opts.assetReport);
    };
    session->Stop(hooks);
    if (fixedClock) VelmoClient::EndFixedStep();
    const bool pictures = screenshots.Report();
    // A boot that stopped before the update screen is a failure for scripts and CI.
    if (!session->UpdateViewShown() && !signalled) {
        std::fprintf(stderr, "velmo-client: the boot did not reach the update screen\n");
        return 1;
    }
    if (status != 0) return status;
    return pictures ? 0 : 1;
}

// velmo-client: boots an install folder with a writable folder, headless.
//
//   velmo-client [--install DIR] [--data DIR] [--platform android|ios|webgl|windows|macos|editor]
//                [--frames N] [--fps N] [--asset-report FILE]
//
// The host loop runs until the game quits, a signal arrives or the frame limit is reached.

#include <CLI/CLI.hpp>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "boot/SingletonManager.h"
#include "boot/Startup.h"
#include "host/Application.h"
#include "host/AssetBundle.h"
#include "host/PlayerPrefs.h"
#include "host/RuntimePlatform.h"
#include "host/WebRequest.h"
#include "velmo_stage/Assets/AssetReport.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace {

struct ClientOptions {
    std::string install = VELMO_DEMO_INSTALL_DIR;
    std::string data = VELMO_DEMO_DATA_DIR;
    std::string platform = "android";
    unsigned long long frames = 0;
    int fps = 30;
    std::string assetReport;
};

// The first scene holds the boot component; it starts the engine and the rest.
void startClient(Tech::Velmo::Host::Application& app) {
    using namespace Tech::Velmo::Host;
    // On Android the install folder is addressed as an archive ("jar:file://...!/assets/...").
    if (app.Platform() == RuntimePlatform::Android)
        WebRequest::SetAndroidInstallFolder(app.StreamingAssetsPath());
    PlayerPrefs::Init(app.PersistentDataPath());
    AssetBundleCache::SetFolder(std::filesystem::path(app.PersistentDataPath()) / "bundle_cache");
    SceneNode::Create("Startup")->AddComponent<Startup>();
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
    auto* fpsOption =
        cli.add_option("--fps", opts.fps, "target frame rate")->check(CLI::Range(1, 1000))->capture_default_str();
    cli.add_option("--asset-report", opts.assetReport, "write a JSON report of asset handles at exit");
    CLI11_PARSE(cli, argc, argv);

    std::error_code ec;
    if (!std::filesystem::is_directory(opts.install, ec)) {
        std::fprintf(stderr, "velmo-client: install folder %s does not exist\n", opts.install.c_str());
        return 2;
    }
    std::filesystem::create_directories(opts.data, ec);
    if (!std::filesystem::is_directory(opts.data, ec)) {
        std::fprintf(stderr, "velmo-client: cannot create data folder %s\n", opts.data.c_str());
        return 2;
    }

    Host::ApplicationOptions hostOptions;
    hostOptions.Platform = *Host::ParseRuntimePlatform(opts.platform);
    hostOptions.StreamingAssetsPath = opts.install;
    hostOptions.PersistentDataPath = opts.data;
    hostOptions.TargetFrameRate = opts.fps;
    Host::Application app(hostOptions);

    boost::asio::signal_set signals(app.IoContext(), SIGINT, SIGTERM);
    signals.async_wait([&app](const boost::system::error_code& error, int) {
        if (!error) app.Quit();
    });

    startClient(app);
    // The boot component asks for 60 frames per second; a rate given on the command line wins.
    if (fpsOption->count() > 0) app.SetTargetFrameRate(opts.fps);
    app.Run(opts.frames);
    signals.cancel();
    app.Shutdown();
    // What is still held once the scene is gone has leaked.
    Stage::Assets::AssetReport::LogLeakSummary();
    if (!opts.assetReport.empty()) Stage::Assets::AssetReport::Write(opts.assetReport);
    SingletonManager::Destroy();
    Host::PlayerPrefs::Close();
    return 0;
}

#include "boot/ClientSession.h"

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "boot/SingletonManager.h"
#include "boot/Startup.h"
#include "host/assets/AssetBundle.h"
#include "host/core/PlayerPrefs.h"
#include "host/platform/PlatformCallLog.h"
#include "host/platform/ZorvPlugin.h"
#include "host/scene/SceneNode.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Persist/DataPersistManager.h"

using namespace Tech::Velmo;

namespace {
std::atomic<bool> g_running{false};
}  // namespace

ClientSession::ClientSession(Options options) : options_(std::move(options)) {
    namespace fs = std::filesystem;
    const auto& host = options_.Host;
    std::error_code ec;
    if (!fs::is_directory(host.StreamingAssetsPath, ec))
        throw std::runtime_error("install folder " + host.StreamingAssetsPath + " does not exist");
    fs::create_directories(host.PersistentDataPath, ec);
    if (!fs::is_directory(host.PersistentDataPath, ec))
        throw std::runtime_error("cannot create data folder " + host.PersistentDataPath);
    if (g_running.exchange(true)) throw std::runtime_error("another client session is running in this process");
    try {
        // The record of platform calls is the run's: a run starts with none.
        Host::PlatformCallLog::Clear();
        if (options_.PlatformScript) Host::ZorvPlugin::Install(std::move(*options_.PlatformScript));
        app_ = std::make_unique<Host::Application>(host);
        // On Android the install folder is addressed as an archive ("jar:file://...!/assets/...").
        if (app_->Platform() == Host::RuntimePlatform::Android)
            Host::WebRequest::SetAndroidInstallFolder(app_->StreamingAssetsPath());
        Host::PlayerPrefs::Init(app_->PersistentDataPath());
        Host::AssetBundleCache::SetFolder(fs::path(app_->PersistentDataPath()) / "bundle_cache");
        if (options_.BeforeStartup) options_.BeforeStartup(*app_);
        // The first scene holds the boot component; it starts the engine and the rest.
        Host::SceneNode::Create("Startup")->AddComponent<Startup>();
    } catch (...) {
        Host::ZorvPlugin::Shutdown();
        app_.reset();
        g_running = false;
        throw;
    }
}

ClientSession::~ClientSession() {
    try {
        Stop();
    } catch (...) {
        // A destructor must not throw; Stop's failures were logged.
    }
}

bool ClientSession::Stop(const StopHooks& hooks) {
    if (!app_) return true;
    struct Release {
        ClientSession& s;
        ~Release() {
            // The application goes last: with it the engine context and every
            // piece of the run's state, newest first.
            s.app_.reset();
            g_running = false;
        }
    } release{*this};
    // The plug-in's thread stops before the engine it answers goes away.
    Host::ZorvPlugin::Shutdown();
    if (hooks.BeforeTeardown) hooks.BeforeTeardown(*app_);
    app_->Shutdown();  // quit notification, then every node destroyed
    if (hooks.AfterTeardown) hooks.AfterTeardown();
    updateViewShown_ = Startup::UpdateViewShown();
    SingletonManager::Destroy();
    const bool drained = Persist::DataPersistManager::Drain(options_.PersistDrain);
    Host::PlayerPrefs::Close();
    if (hooks.BeforeRelease) hooks.BeforeRelease();
    return drained;
}

bool ClientSession::AnyRunning() {
    return g_running.load();
}

bool ClientSession::UpdateViewShown() const {
    return app_ ? Startup::UpdateViewShown() : updateViewShown_;
}

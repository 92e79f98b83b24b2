#pragma once
// velmo-client --watch: the install folder's module file and bundle folder
// are watched (inotify), and a file that changed and then stayed quiet for
// the settle time is reloaded at the next frame boundary (boot/ModuleReloader).
// A build writes in pieces; a file whose size or time still moves is waited for.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "host/core/Application.h"
#include "host/core/Clock.h"

class ModuleReloader;

namespace VelmoClient {

class InstallWatch {
public:
    struct Changes {
        bool module = false;
        std::vector<std::string> bundles;
        // When the last of them was found stable.
        std::chrono::steady_clock::time_point stableAt;
        bool Empty() const { return !module && bundles.empty(); }
    };

    // `moduleFile` and `bundleFolder` are relative to `install`. Throws
    // std::runtime_error when the folders cannot be watched.
    InstallWatch(std::string install, std::string moduleFile, std::string bundleFolder, std::chrono::milliseconds settle);
    ~InstallWatch();
    InstallWatch(const InstallWatch&) = delete;
    InstallWatch& operator=(const InstallWatch&) = delete;

    // What changed and has been quiet for the settle time since the last call.
    Changes Poll();

private:
    struct Pending {
        std::chrono::steady_clock::time_point lastEvent;
        long long size = -1;
        long long mtime = -1;
    };
    void addWatches();
    void readEvents();
    std::string pathOf(const std::string& key) const;

    std::string install_;
    std::string moduleDir_, moduleName_, bundleDir_;
    std::chrono::milliseconds settle_;
    int fd_ = -1;
    int moduleWd_ = -1, bundleWd_ = -1;
    // "module", or "bundle:<name>".
    std::map<std::string, Pending> pending_;
};

// Runs frames as Application::Run does (or, with `fixedClock`, as
// --fixed-step does, paced at the target frame rate so an idle watching
// client does not spin), polling `watch` between frames and reloading what
// changed. Returns the frames run.
unsigned long long RunWatching(Tech::Velmo::Host::Application& app, ModuleReloader& reloader, InstallWatch& watch,
                               Tech::Velmo::Host::ManualClock* fixedClock, double step, unsigned long long maxFrames);

}  // namespace VelmoClient

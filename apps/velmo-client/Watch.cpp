/*
 * Watches the installed module and bundles and feeds finished changes into a running client
 * between frames. readEvents turns inotify events into entries of pending_, one per file, and Poll
 * releases an entry once its file has been quiet for the settle time and still looks the same.
 * RunWatching calls Poll after a frame, hands the result to the reloader and then waits for the
 * next frame. A watch descriptor of -1 marks a folder that is not being watched, and Poll tries to
 * add it again.
 */
#include "apps/velmo-client/Watch.h"

#include <fmt/format.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "boot/ModuleReloader.h"
#include "host/core/EngineLog.h"

namespace VelmoClient {

using namespace Tech::Velmo;
namespace fs = std::filesystem;

namespace {
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF;

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Size and modification time in nanoseconds; -2 for a file that is not there.
std::pair<long long, long long> look(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {-2, -2};
    return {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}
}  // namespace

InstallWatch::InstallWatch(std::string install, std::string moduleFile, std::string bundleFolder, std::chrono::milliseconds settle)
    : install_(std::move(install)), settle_(settle) {
    // The folder is watched rather than the file, so a module replaced by a rename is still
    // noticed. A moduleFile of "bin/m.so" gives the folder "bin" under the install and the name
    // "m.so".
    const fs::path module = fs::path(install_) / moduleFile;
    moduleDir_ = module.parent_path().string();
    moduleName_ = module.filename().string();
    bundleDir_ = (fs::path(install_) / bundleFolder).string();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot watch the install folder: inotify: ") + std::strerror(errno));
    addWatches();
    // Only the module folder is required; a missing bundle folder is retried by Poll. The
    // destructor does not run when a constructor throws, so the descriptor is closed by hand.
    if (moduleWd_ < 0) {
        ::close(fd_);
        throw std::runtime_error("cannot watch " + moduleDir_ + ": " + std::strerror(errno));
    }
    Host::EngineLog::Info(fmt::format("Watching {0} and {1} for changes (settle {2} ms)", module.string(), bundleDir_, settle_.count()));
}

InstallWatch::~InstallWatch() {
    if (fd_ >= 0) ::close(fd_);
}

// Adds just the watches that are missing, so it can be called again and again.
void InstallWatch::addWatches() {
    if (moduleWd_ < 0) moduleWd_ = inotify_add_watch(fd_, moduleDir_.c_str(), kEvents);
    if (bundleWd_ < 0) bundleWd_ = inotify_add_watch(fd_, bundleDir_.c_str(), kEvents);
}

// Keys are "module" or "bundle:" and a file name. The prefix has 7 characters, so "bundle:a.bin"
// gives "a.bin".
std::string InstallWatch::pathOf(const std::string& key) const {
    if (key == "module") return (fs::path(moduleDir_) / moduleName_).string();
    return (fs::path(bundleDir_) / key.substr(7)).string();
}

void InstallWatch::readEvents() {
    // Events are read in pieces of a fixed size; the kernel keeps the rest.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        // The descriptor is non-blocking, so an empty queue ends the loop here instead of holding
        // up the frame.
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Events vary in length: the header is followed by len bytes of name, padded with
            // zeros. The position moves on before the event is examined, so the continue
            // statements below cannot loop on the same event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (at > n) break;
            if (ev->mask & IN_Q_OVERFLOW) {
                // Some events were lost: look at the module again.
                pending_["module"].lastEvent = now;
                continue;
            }
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF)) {
                // The folder went (a build that replaces it): watch it again once it is back.
                if (ev->wd == moduleWd_) moduleWd_ = -1;
                // Poll sees the -1 and tries to watch the folder again.
                if (ev->wd == bundleWd_) bundleWd_ = -1;
                continue;
            }
            if (ev->len == 0) continue;
            const std::string name(ev->name);
            // Hidden files and names ending in ".tmp" are passed over; the rename to the final
            // name brings an event of its own.
            if (name.empty() || name.front() == '.' || endsWith(name, ".tmp")) continue;
            std::string key;
            // The signature file shares the module's key, so writing the module and then its
            // signature restarts one settle time and leads to one reload.
            if (ev->wd == moduleWd_ && (name == moduleName_ || name == moduleName_ + ".sig")) key = "module";
            else if (ev->wd == bundleWd_ && name != "bundles.json") key = "bundle:" + name;
            if (key.empty()) continue;
            Pending& p = pending_[key];
            p.lastEvent = now;
            // Remembers how the file looks at this event; Poll compares against it after the quiet
            // time.
            std::tie(p.size, p.mtime) = look(pathOf(key));
        }
    }
}

InstallWatch::Changes InstallWatch::Poll() {
    Changes changes;
    if (moduleWd_ < 0 || bundleWd_ < 0) {
        const bool wasMissing = moduleWd_ < 0;
        addWatches();
        // A module folder that came back holds a new module.
        if (wasMissing && moduleWd_ >= 0) pending_["module"].lastEvent = std::chrono::steady_clock::now();
    }
    readEvents();
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& p = it->second;
        // With a settle time of 300 ms, an entry last touched 200 ms ago stays pending, and one
        // touched 320 ms ago is examined.
        if (now - p.lastEvent < settle_) {
            ++it;
            continue;
        }
        // Quiet for the settle time, and the file looks as it did at its last event.
        const auto [size, mtime] = look(pathOf(it->first));
        const bool exists = size != -2;
        // The file changed since it was last looked at, so the settle time starts over from the
        // new state.
        if (size != p.size || mtime != p.mtime) {
            p.size = size;
            p.mtime = mtime;
            p.lastEvent = now;
            ++it;
            continue;
        }
        // A file that is gone and stayed gone leaves the list without being reported, so a
        // deletion alone causes no reload.
        if (exists) {
            if (it->first == "module") changes.module = true;
            else changes.bundles.push_back(it->first.substr(7));
            changes.stableAt = now;
        }
        it = pending_.erase(it);
    }
    return changes;
}

unsigned long long RunWatching(Host::Application& app, ModuleReloader& reloader, InstallWatch& watch, Host::ManualClock* fixedClock,
                               double step, unsigned long long maxFrames) {
    // Waiting between frames sleeps in the io_context even when nothing else is pending.
    auto guard = boost::asio::make_work_guard(app.IoContext());
    // Paces the frames in real time when the application itself runs on the fixed clock.
    Host::SystemClock real;
    unsigned long long frames = 0;
    double due = app.Clock().Monotonic();
    double realDue = real.Monotonic();
    while (!app.QuitRequested() && app.IsPlaying()) {
        reloader.RunFrame(app);
        ++frames;
        if (app.QuitRequested() || (maxFrames > 0 && frames >= maxFrames)) break;
        // The frame boundary: what changed and is complete comes in now.
        const auto changes = watch.Poll();
        // The module is reloaded before the bundles when both changed at the same boundary.
        if (changes.module) reloader.ReloadInstalled();
        if (!changes.bundles.empty()) reloader.ReloadBundles(changes.bundles);
        if (app.IoContext().stopped()) app.IoContext().restart();
        const double fps = app.EffectiveFrameRate() > 0 ? app.EffectiveFrameRate() : 60.0;
        if (fixedClock) {
            fixedClock->WaitUntil(app.IoContext(), fixedClock->Monotonic() + step);
            // Every clock moves by the step; the frames still wait for real time.
            realDue += 1.0 / fps;
            // A deadline already missed is moved up to now. After a reload of two seconds the next
            // frame follows at once, without a burst of frames to catch up.
            if (realDue < real.Monotonic()) realDue = real.Monotonic();
            // The wait on the fixed clock may have left the io_context stopped, so it is checked
            // again before the real wait.
            if (app.IoContext().stopped()) app.IoContext().restart();
            real.WaitUntil(app.IoContext(), realDue);
        } else {
            due += 1.0 / fps;
            const double now = app.Clock().Monotonic();
            if (due < now) due = now;
            app.Clock().WaitUntil(app.IoContext(), due);
        }
    }
    // Lets the io_context run out of work again; with the guard held it would keep waiting even
    // with nothing pending.
    guard.reset();
    if (app.QuitRequested()) app.NotifyQuit();
    return frames;
}

}  // namespace VelmoClient

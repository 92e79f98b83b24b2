/*
 * Records each request to open a URL and, when the desktop switch is on, hands it to xdg-open as a
 * child process. The switch is a process-wide atomic, off at the start.
 */
#include "host/core/SystemShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/core/EngineLog.h"
#include "host/platform/PlatformCallLog.h"

extern char** environ;

namespace Tech::Velmo::Host {

namespace {
std::atomic<bool>& desktop() {
    static std::atomic<bool> d{false};
    return d;
}
}  // namespace

void SystemShell::OpenURL(const std::string& url) {
    // Recorded before any check, so refused and empty URLs are logged too.
    PlatformCallLog::Record("System", "OpenURL", {url});
    if (!desktop() || url.empty()) return;
    // A leading "-" would read as an option of the opener.
    if (url.front() == '-') {
        EngineLog::Error("Refusing to open " + url);
        return;
    }
    std::string prog = "xdg-open";
    std::string arg = url;
    // argv takes writable char pointers, hence the local string copies.
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        // posix_spawnp returns the error number itself, so errno is not consulted.
        EngineLog::Error("Cannot start xdg-open: " + std::string(std::strerror(rc)));
        return;
    }
    // Reap the opener without blocking the caller.
    std::thread([pid] {
        int st = 0;
        waitpid(pid, &st, 0);
    }).detach();
}

void SystemShell::SetDesktopOpener(bool enabled) { desktop() = enabled; }

}  // namespace Tech::Velmo::Host

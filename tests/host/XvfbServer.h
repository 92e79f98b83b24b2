#pragma once
// An X server of its own for a window test: Xvfb on a free display number
// (it picks one and reports it through -displayfd), reachable only through
// its local socket, stopped when the test is done. Available() is false, with
// the reason, when Xvfb is not installed.

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmo::test {

class XvfbServer {
public:
    static bool Installed() { return ::access("/usr/bin/Xvfb", X_OK) == 0 || onPath("Xvfb"); }

    // Starts Xvfb with one screen of `screen` ("1920x1080x24").
    explicit XvfbServer(const std::string& screen = "1920x1080x24") {
        if (!Installed()) {
            error_ = "Xvfb is not installed (Debian package xvfb; ./velmo deps installs it)";
            return;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies (an abort, a sanitizer's report) takes its server with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Both pipe ends close at exec; 3 is the write end, kept open for Xvfb.
            if (fds[1] == 3) ::fcntl(3, F_SETFD, 0);
            else ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            error_ = "fork failed";
            return;
        }
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not start";
            stop();
            return;
        }
        display_ = ":" + number;
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !display_.empty(); }
    const std::string& Error() const { return error_; }
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }
    // `command` run with DISPLAY set to this server; standard output (and error) kept.
    std::string Run(const std::string& command, int* status = nullptr) const {
        std::string out;
        FILE* pipe = ::popen(("DISPLAY=" + display_ + " " + command + " 2>&1").c_str(), "r");
        if (!pipe) return out;
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
        const int st = ::pclose(pipe);
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return out;
    }

private:
    static bool onPath(const char* name) {
        const char* path = std::getenv("PATH");
        if (!path) return false;
        std::string all(path);
        for (std::size_t at = 0; at <= all.size();) {
            const auto end = all.find(':', at);
            const std::string dir = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        display_.clear();
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace velmo::test

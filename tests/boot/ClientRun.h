#pragma once
// Runs a program through the shell for the end-to-end tests and keeps what it printed.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmo::test {

struct ClientRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string log;
    bool Has(std::string_view part) const { return log.find(part) != std::string::npos; }
    std::size_t Count(std::string_view part) const {
        std::size_t n = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    }
};

// `cmd` is a shell command line; add " 2>&1" to it to keep standard error too.
inline ClientRun RunCommand(const std::string& cmd) {
    ClientRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.log.append(buf.data(), n);
    const int st = ::pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

}  // namespace velmo::test

#pragma once
// Running the client and the scripts from end-to-end tests: a shell command's
// exit status and everything it printed (standard error included).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmo::test {

struct ShellRun {
    int status = -1;  // -1: killed by a signal
    std::string out;
};

inline ShellRun shell(const std::string& cmd) {
    ShellRun run;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.out.append(buf.data(), n);
    const int st = ::pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace velmo::test

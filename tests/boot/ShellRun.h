#pragma once
// Running the client and the scripts from end-to-end tests (RunCommand in
// ClientRun.h): a shell command's exit status and everything it printed,
// standard error included; files read whole; paths quoted for the shell.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "tests/boot/ClientRun.h"

namespace velmo::test {

struct ShellRun {
    int status = -1;  // -1: killed by a signal
    std::string out;
};

inline ShellRun shell(const std::string& cmd) {
    ClientRun run = RunCommand(cmd + " 2>&1");
    return {run.status, std::move(run.log)};
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace velmo::test

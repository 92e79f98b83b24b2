/*
 * Runs velmo-tool as a child process and checks its exit status and standard output, for the
 * preference commands and the hash command. Each prefs call is a new process, so a value that one
 * call sets and a later one reads must have outlived the process that wrote it. The calls in that
 * test therefore depend on their order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
// Runs velmo-tool with the arguments (no shell), returns exit status and standard output.
std::pair<int, std::string> runTool(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return {-1, {}};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        std::string tool = VELMO_TOOL_PATH;
        argv.push_back(tool.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, or read would never report end of file. Reading comes
    // before waitpid so that a child with more output than the pipe holds cannot block forever.
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = ::read(out[0], buf.data(), buf.size())) > 0) text.append(buf.data(), static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 also covers a child ended by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}
}  // namespace

TEST(UtilsToolTest, PrefsSetListGetDelete) {
    const fs::path dir = fs::temp_directory_path() / ("velmo_tool_prefs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "set", "lvl", "3", "--kind", "int"}).first, 0);
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "set", "name", "A B"}).first, 0);
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "list"}), (std::pair<int, std::string>{0, "lvl\tint\t3\nname\tstring\tA B\n"}));
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "get", "name"}), (std::pair<int, std::string>{0, "A B\n"}));
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "set", "x", "abc", "--kind", "int"}).first, 1);
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "delete", "lvl"}).first, 0);
    EXPECT_EQ(runTool({"prefs", "--dir", dir.string(), "get", "lvl"}).first, 1);
    fs::remove_all(dir);
}

TEST(UtilsToolTest, HashPrintsTheSaveFileHash) {
    // 12805 is 97 * 131 + 98, from the two bytes of "ab".
    EXPECT_EQ(runTool({"inthash", "ab", "A"}), (std::pair<int, std::string>{0, "12805\tab\n65\tA\n"}));
}

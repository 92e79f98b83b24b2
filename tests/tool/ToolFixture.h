/*
 * Gives tool tests a fresh folder and a way to run velmo-tool and collect its exit status and both
 * output streams. SetUp builds the folder from a prefix, the process id and the test's name, and
 * TearDown deletes it. The run method passes standard input and output through hidden files in
 * that folder, so it needs SetUp to have happened, and it removes them before returning so that
 * tests see just their own files.
 */
#pragma once
// Runs velmo-tool as a separate process (argument vector, no shell) in a
// temporary folder of its own per test; the process id keeps parallel runs
// (other build folders, other worktrees) apart.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it hands the test's environment on to the tool.
extern char** environ;

namespace velmo::test {

struct ToolResult {
    // -1 when the tool could not be started or was ended by a signal.
    int status;
    std::string out, err;
};

class ToolTest : public ::testing::Test {
protected:
    explicit ToolTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (prefix_ + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed earlier run with the same process id may have left.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Creates missing parent folders first, and replaces a file that already exists.
    static void put(const std::filesystem::path& p, const std::string& bytes) {
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // The tool with `args`, standard input from `input`.
    ToolResult run(std::vector<std::string> args, const std::string& input = "") {
        const std::filesystem::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
        put(in, input);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must come before the pointers are collected, since inserting moves the strings and would
        // leave earlier pointers dangling. By convention the first argument is the program itself.
        args.insert(args.begin(), VELMO_TOOL_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Returns an error number directly instead of setting errno; zero means the child was
        // started.
        const int rc = posix_spawn(&pid, VELMO_TOOL_PATH, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return {-1, "", "spawn failed"};
        int raw = 0;
        // The output files are complete only once the child has ended, so they are read after
        // this.
        waitpid(pid, &raw, 0);
        ToolResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }

    std::filesystem::path dir;

private:
    std::string prefix_;
};

}  // namespace velmo::test

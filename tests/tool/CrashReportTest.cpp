// Fatal-signal reports end to end: a child process arms the reports, loads a
// stripped code module from its bytes (memfd, like the hot-update module) and
// dies; the report must be whole and name every module by build id, and
// `velmo-tool symbolize` must turn it into the crashing function and line
// with the module's debug file.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/platform/CrashReportService.h"
#include "tests/tool/ToolFixture.h"

namespace fs = std::filesystem;
using Tech::Velmo::Host::CrashReport;

namespace {

// The line of `file` (below the source tree) that holds `marker`.
int lineOf(const std::string& file, const std::string& marker) {
    std::ifstream in(fs::path(VELMO_SOURCE_DIR) / file);
    std::string line;
    // Counts from 1, as debug information does, and stops at the first hit, so the marker text
    // must not appear earlier in the file.
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(marker) != std::string::npos) return n;
    // No symbolized line carries the number -1, so a lost marker fails the caller's match instead
    // of passing unseen.
    return -1;
}

// The GNU build id as readelf prints it.
std::string buildIdOf(const std::string& file) {
    std::string command = "readelf -n '" + file + "' 2>/dev/null";
    // The deleter closes the pipe on each way out and is not called when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    std::array<char, 512> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) text += chunk.data();
    std::smatch m;
    // An empty result stands for no build id found, whether readelf failed or the file has no such
    // note. Callers that compare ids should first assert that theirs is not empty, or two failures
    // would look equal.
    return std::regex_search(text, m, std::regex("Build ID: ([0-9a-f]+)")) ? m[1].str() : std::string();
}

// Runs the crashing child and collects what it leaves: reports below dir, standard error in
// childErr. Tests call crash() first and files() after it.
class CrashReports : public velmo::test::ToolTest {
protected:
    CrashReports() : ToolTest("velmo_crash_") {}

    // Runs the child in `mode`; its wait status.
    int crash(const std::string& mode) {
        // Standard error goes to a file, not a pipe, so the child cannot block on a full pipe
        // while the parent sits in waitpid.
        const fs::path err = dir / "child.err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = {VELMO_CRASH_CHILD, (dir / "reports").string(), VELMO_CRASH_MODULE, mode};
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args must be complete before this loop
        // and stay untouched until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, VELMO_CRASH_CHILD, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // posix_spawn returns its error instead of setting errno. Otherwise the result is the raw
        // wait status, to be taken apart with WIFSIGNALED and its relatives, not an exit code.
        if (rc != 0) return -1;
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        // Read after the wait, when the child has written all it ever will.
        childErr = slurp(err);
        return raw;
    }
    std::vector<fs::path> files() {
        std::vector<fs::path> all;
        // Throws if the folder does not exist, which gtest reports as a failure. The order of
        // entries is unspecified, so callers check that there is one before they use the first.
        for (const auto& e : fs::directory_iterator(dir / "reports")) all.push_back(e.path());
        return all;
    }

    std::string childErr;
};

// One way to die and what the report and its symbolized form must say about it. The marker is
// looked up in the source when the test runs, so edits that move the line need no change here.
struct CrashCase {
    const char* mode;
    int signal;
    const char* signalName;
    const char* function;  // the innermost frame with debug information
    const char* file;
    const char* marker;
};

// The two rows crash in different places: the first inside the module loaded from bytes, the
// second in the child program itself, where the innermost frames belong to the C library and the
// expected function is further out.
const CrashCase kCases[] = {
    {"segv", 11, "SIGSEGV", "velmo_crash_write", "tests/tool/fixtures/crash_module.c", "the fault"},
    {"abort", 6, "SIGABRT", "main", "tests/tool/fixtures/CrashChild.cpp", "the abort"},
};

}  // namespace

TEST_F(CrashReports, AChildThatDiesOfAFatalSignalLeavesAWholeReportThatSymbolizes) {
    const std::string moduleId = buildIdOf(VELMO_CRASH_MODULE);
    const std::string childId = buildIdOf(VELMO_CRASH_CHILD);
    ASSERT_FALSE(moduleId.empty());
    ASSERT_FALSE(childId.empty());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        // Clears the report of the case before, since the count below must see this child's report
        // alone.
        fs::remove_all(dir / "reports");
        const int status = crash(c.mode);
        // Under a sanitizer its own report ends the process after ours.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        // The check above lets any nonzero exit pass for the sanitizers' sake; exit statuses 2 to
        // 5 are taken out again and fail with what the child printed.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 2 && WEXITSTATUS(status) <= 5) << childErr;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
#endif

        // One finished report, no partial file left beside it.
        const auto all = files();
        ASSERT_EQ(all.size(), 1u);
        const fs::path path = all[0];
        // The name is a group of eight digits, one of six and a number of any length. A leftover
        // under another name would raise the count or fail this match.
        EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(crash-\d{8}-\d{6}-\d+\.report)")))
            << path;
        EXPECT_NE(childErr.find("crash report written to " + path.string()), std::string::npos) << childErr;

        std::string error;
        auto report = CrashReport::Parse(slurp(path), error);
        ASSERT_TRUE(report) << error;
        EXPECT_EQ(report->Signal, c.signal);
        EXPECT_EQ(report->SignalName, c.signalName);
        EXPECT_GT(report->Pid, 0);
        ASSERT_GE(report->Frames.size(), 3u);
        // The struck address is among the frames, after the handler's own.
        EXPECT_NE(std::find(report->Frames.begin(), report->Frames.end(), report->Pc), report->Frames.end());

        // Both point into report->Modules, so they hold as long as the report lives and its list
        // is not changed.
        const CrashReport::Module* fromBytes = nullptr;
        const CrashReport::Module* program = nullptr;
        for (const auto& m : report->Modules) {
            // Linux lists a memfd mapping as "/memfd:NAME (deleted)", so the start of the path is
            // compared and not the whole.
            if (m.Path.find("/memfd:CrashModule") == 0) fromBytes = &m;
            if (fs::path(m.Path).filename() == "velmo_crash_child") program = &m;
        }
        ASSERT_NE(fromBytes, nullptr) << slurp(path);
        ASSERT_NE(program, nullptr) << slurp(path);
        EXPECT_EQ(fromBytes->BuildId, moduleId);
        EXPECT_EQ(program->BuildId, childId);
        if (std::string(c.mode) == "segv") {
            // The fault is a write through a null pointer, hence address 0. ModuleAt must give
            // back the very element found above, as the pointers are compared and not the
            // contents.
            EXPECT_EQ(report->FaultAddress, 0u);
            EXPECT_EQ(report->ModuleAt(report->Pc), fromBytes);
        }

        auto symbolized = run({"symbolize", path.string(), "--debug", VELMO_CRASH_DEBUG_DIR});
        ASSERT_EQ(symbolized.status, 0) << symbolized.err;
        // GCC may move the cold path of a function into a part of its own ("main.cold").
        const std::string where = std::string(" in ") + c.function + R"((\.cold)? at )" + c.file + ":" +
                                  std::to_string(lineOf(c.file, c.marker)) + " ";
        // The blank that ends the pattern closes the line number: without it an expected 42 would
        // also match 421.
        EXPECT_TRUE(std::regex_search(symbolized.out, std::regex(where))) << where << "\n" << symbolized.out;
        EXPECT_NE(symbolized.out.find(std::string("signal ") + std::to_string(c.signal) + " " + c.signalName),
                  std::string::npos)
            << symbolized.out;
    }
}

TEST_F(CrashReports, WithoutTheDebugFileTheModuleIsNamedByBuildIdAndOffset) {
    ASSERT_NE(crash("segv"), 0);
    const auto all = files();
    ASSERT_EQ(all.size(), 1u);
    // The folder has to exist, because a missing one is an error of its own; an empty one means
    // that no debug file is found, and symbolize still succeeds.
    fs::create_directories(dir / "empty");
    auto symbolized = run({"symbolize", all[0].string(), "--debug", (dir / "empty").string()});
    ASSERT_EQ(symbolized.status, 0) << symbolized.err;
    // Without names a frame falls back to the module path and a hex offset into it, which can
    // still be resolved later with the right debug file.
    EXPECT_TRUE(std::regex_search(symbolized.out, std::regex(R"(#0 0x[0-9a-f]+ \(/memfd:CrashModule \(deleted\)\+0x[0-9a-f]+\))")))
        << symbolized.out;
    EXPECT_NE(symbolized.out.find("no debug file for /memfd:CrashModule (deleted) (build id " +
                                  buildIdOf(VELMO_CRASH_MODULE) + ")"),
              std::string::npos)
        << symbolized.out;
    // The module is stripped, so its function name can come from the debug file alone and must not
    // show up here.
    EXPECT_EQ(symbolized.out.find("velmo_crash_write"), std::string::npos) << symbolized.out;
}

TEST_F(CrashReports, HostileReportFilesGetClearErrors) {
    const std::string head = "velmo-crash-report 1\nsignal 11 SIGSEGV\npc 0x10\n";
    const struct {
        // Among the texts are a module whose end 0x10 lies below its base 0x20 and a frame address
        // of 18 hex digits, where 64 bits hold 16.
        std::string text;
        std::string error;
    } cases[] = {
        {"", "the report is empty"},
        {"\x7f" "ELF\x02\x01\x01", "not a crash report"},
        {"velmo-crash-report 7\nend\n", "unknown report version \"7\""},
        {head + "frame 0x10", "line 4: the report ends inside a line"},
        {head + "module 0x20 0x10 - /lib/x.so\nend\n", "line 4: expected \"module 0xBASE 0xEND BUILD-ID PATH\""},
        {head + "frame 0x1234567890abcdef12\nend\n", "line 4: expected \"frame 0xHEX\""},
        {head + "end\nframe 0x10\n", "line 5: text after the end record"},
        {head, "no end record"},
    };
    for (const auto& c : cases) {
        put(dir / "bad.report", c.text);
        auto r = run({"symbolize", (dir / "bad.report").string()});
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.error << " / " << r.err;
    }
    auto missing = run({"symbolize", (dir / "none.report").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("is not a readable file"), std::string::npos) << missing.err;
    // A head and an end record already make a whole report, without frames or modules, so the
    // error that follows is about the folder.
    put(dir / "ok.report", head + "end\n");
    auto noFolder = run({"symbolize", (dir / "ok.report").string(), "--debug", (dir / "nowhere").string()});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("does not exist"), std::string::npos) << noFolder.err;
}

// The client arms the reports into its writable folder: a fatal signal while
// the demo's hot-update module is loaded leaves a report that lists that
// module (mapped from a memfd) with the build id of the shipped file.
TEST_F(CrashReports, TheClientReportsIntoItsDataFolderWithTheHotUpdateModule) {
    const fs::path data = dir / "data", err = dir / "client.err";
    std::vector<std::string> args = {VELMO_CLIENT_PATH, "--install", VELMO_DEMO_INSTALL_DIR, "--data", data.string(),
                                     "--frames", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Must stop the test on failure: pid would still be 0, and kill(0, ...) signals the whole
    // process group, this test included.
    ASSERT_EQ(posix_spawn(&pid, VELMO_CLIENT_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Until the module is mapped (the boot's first frame), at most 20 s.
    bool loaded = false;
    for (int i = 0; i < 400 && !loaded; ++i) {
        // The kernel names the memfd in the process's maps file, so the mapping can be watched
        // from outside without help from the client.
        loaded = slurp("/proc/" + std::to_string(pid) + "/maps").find("/memfd:Assembly-Update") != std::string::npos;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGSEGV);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Asserted after the kill and the wait, so a client that never loaded the module is still
    // ended and reaped.
    ASSERT_TRUE(loaded) << slurp(err);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
    std::vector<fs::path> reports;
    for (const auto& e : fs::directory_iterator(data / "crash_reports")) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u) << slurp(err);
    std::string error;
    auto report = CrashReport::Parse(slurp(reports[0]), error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->Signal, SIGSEGV);
    // kill() gives the code SI_USER, which is 0; faults raised by the kernel carry positive codes.
    EXPECT_LE(report->Code, 0);  // sent, not raised by a fault
    const CrashReport::Module* update = nullptr;
    for (const auto& m : report->Modules)
        if (m.Path.find("/memfd:Assembly-Update") == 0) update = &m;
    ASSERT_NE(update, nullptr) << slurp(reports[0]);
    // The module was mapped from memory, yet its build id must equal that of the installed file,
    // which is what lets a report be matched to a shipped module.
    EXPECT_EQ(update->BuildId, buildIdOf(std::string(VELMO_DEMO_INSTALL_DIR) + "/dlls/android/Assembly-Update.dll.bytes"));

    auto symbolized = run({"symbolize", reports[0].string(), "--debug", fs::path(VELMO_DEMO_DEBUG_FILE).parent_path().string()});
    ASSERT_EQ(symbolized.status, 0) << symbolized.err;
    // The signal lands wherever the client happens to be, so the line number is left open and just
    // the function and its file are fixed.
    EXPECT_TRUE(std::regex_search(symbolized.out, std::regex(R"( in main at apps/velmo-client/main\.cpp:\d+ )")))
        << symbolized.out;
}

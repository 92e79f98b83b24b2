// The live-reload loop of a module author, on the installed framework: a
// project from the module template is built, a `velmo-client --watch` runs
// it with --fixed-step and clicks its button, the test changes a source line
// and builds again, and the same client process shows the new code with the
// count it saved before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/AssetBundle.h"
#include "tests/boot/ClientRun.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros under its address and thread sanitizers. Only the first test skips
// itself then; the second runs in either build.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Keeps a path with spaces as one word for the shell; the path itself must contain no single
// quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened reads as an empty string, so polling a log the client has not
// created yet simply finds nothing.
std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A client process whose standard error goes to a file.
struct Client {
    // -1 stands for no process; Stop and the destructor act only on a positive value.
    pid_t pid = -1;
    fs::path log;

    // Set log before calling this. args is taken by value because argv holds pointers into its
    // strings, which must stay in place and writable until posix_spawn returns. argv[0] is used as
    // the path of the program, with no search through PATH.
    bool Start(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is thrown away; what the tests read is standard error, sent to a log
        // that starts empty at each Start.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // With WNOHANG, waitpid returns 0 while the child is still running.
    bool Running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    std::string Log() const { return readFile(log); }
    // Waits until the log, from `from` on, holds every text, in this order.
    bool WaitFor(const std::vector<std::string>& texts, std::size_t from, std::chrono::seconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string text = Log();
            // from is a byte offset into the whole log, usually its size before a change, so older
            // lines cannot satisfy the wait. Each later search starts at the previous hit, which
            // enforces the order but would let the same text listed twice match in one place.
            std::size_t at = from;
            bool all = true;
            for (const auto& t : texts) {
                at = text.find(t, at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
            }
            // Checked before the deadline and the process, so texts already in the log count even
            // if the client has exited. A client that died without them ends the wait early.
            if (all) return true;
            if (std::chrono::steady_clock::now() > end || !Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Asks the client to end by itself and returns its exit code. The result is -1 if there was no
    // process or a signal killed it, so a test that expects 0 also checks that SIGTERM is handled.
    int Stop() {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child has been waited for, so the destructor must not signal this number again.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Covers a failed ASSERT that leaves the test before Stop. Both tests declare the client after
    // its ScratchFolder, so the process is gone before the folder is removed.
    ~Client() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// An empty folder of this process under the temporary folder, removed with what is in it.
struct ScratchFolder {
    fs::path path;
    // The process id keeps test processes running side by side apart; a folder left by an earlier
    // process with the same id is emptied first.
    explicit ScratchFolder(const std::string& prefix) : path(fs::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor.
        fs::remove_all(path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(LiveReloadEndToEndTest, ARebuiltTemplateModuleRunsInTheSameClientWithItsSavedCount) {
    if (kSanitized) GTEST_SKIP() << "builds a project against the installed framework; the plain build checks that";
    const ScratchFolder scratch("velmo_live_reload_");
    const fs::path& work = scratch.path;

    using velmo::test::RunCommand;
    const std::string cmake = VELMO_CMAKE_COMMAND;
    auto run = RunCommand(q(cmake) + " --install " + q(VELMO_BUILD_DIR) + " --prefix " + q(work / "velmo") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.log;
    run = RunCommand(q(fs::path(VELMO_SOURCE_DIR) / "velmo") + " new-module LiveGame " + q(work / "LiveGame") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.log;
    const fs::path project = work / "LiveGame";
    const fs::path build = project / "build";
    std::string configure = q(cmake) + " -S " + q(project) + " -B " + q(build) + " -G Ninja -DLiveGame_TESTS=OFF -DCMAKE_PREFIX_PATH=" +
                            q(work / "velmo");
    // Uses ccache as compiler launcher only where the shell finds it, so the test does not depend
    // on it.
    if (RunCommand("command -v ccache >/dev/null 2>&1").status == 0) configure += " -DCMAKE_CXX_COMPILER_LAUNCHER=ccache";
    run = RunCommand(configure + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string rebuild = q(cmake) + " --build " + q(build) + " 2>&1";
    // The first build has to come before the client, which is started on the install folder inside
    // build.
    run = RunCommand(rebuild);
    ASSERT_EQ(run.status, 0) << run.log;

    // The module guide's click, once the screen is up.
    std::ofstream(work / "click.jsonl") << R"({"frame": 30, "touch": "began", "finger": 0, "x": 200, "y": 140})" "\n"
                                        << R"({"frame": 31, "touch": "ended", "finger": 0})" "\n";
    // The temporary stream above closes at the end of its statement, so the click script is
    // complete before the client starts. At 0.02 s a frame, frame 30 comes about 0.6 s into the
    // run.
    Client client;
    client.log = work / "client.log";
    ASSERT_TRUE(client.Start({(work / "velmo" / "bin" / "velmo-client").string(), "--install", (build / "install").string(), "--data",
                              (work / "data").string(), "--fixed-step", "0.02", "--input", (work / "click.jsonl").string(), "--watch",
                              "--watch-settle", "100"}));
    // The edit must wait for both texts: the watcher has to be active to notice the new build, and
    // the click gives the module a count of 1 to save.
    ASSERT_TRUE(client.WaitFor({"Watching ", "[LiveGame] clicked 1 times"}, 0, std::chrono::seconds(60))) << client.Log();
    const pid_t before = client.pid;

    // A changed line: the plug-in's first log text.
    const fs::path plugin = project / "src" / "LiveGamePlugin.cpp";
    std::string source = readFile(plugin);
    // The group runs from Log::Info up to, but not including, the closing quote, so text appended
    // to it lands inside the string literal.
    const std::regex text(R"re((Log::Info\("\[LiveGame\][^"]*))re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(source, m, text)) << "the plug-in logs no [LiveGame] text:\n" << source;
    // Drops the 11 characters of the call and its opening quote: from a literal that begins with
    // [LiveGame] abc, the log line to wait for is "[LiveGame] abc (edited live)".
    const std::string edited = m.str(1).substr(std::string("Log::Info(\"").size()) + " (edited live)";
    // m points into source, so it must not be read after this replacement; edited is built before
    // it for that reason.
    source.replace(static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1)), m.str(1) + " (edited live)");
    std::ofstream(plugin, std::ios::binary | std::ios::trunc) << source;
    // Taken before the rebuild, since the client may react as soon as the new module is written.
    const std::size_t mark = client.Log().size();
    run = RunCommand(rebuild);
    ASSERT_EQ(run.status, 0) << run.log;

    // The order tells the story of one reload: the old module goes, the new code logs its changed
    // text, the reload is reported, and the saved count of 1 appears.
    ASSERT_TRUE(client.WaitFor({"Unloaded module Assembly-Update.dll", edited, "reloaded in", "[LiveGame] saved clicks: 1"}, mark,
                               std::chrono::seconds(60)))
        << client.Log().substr(mark);
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(client.pid, before);
    const std::string log = client.Log();
    // Counted over the whole log, so the one startup is the first one.
    EXPECT_EQ(count(log, "================ Game Startup ================"), 1u) << "the client booted again";
    EXPECT_EQ(count(log, "Module Assembly-Update.dll reloaded in"), 1u);
    EXPECT_EQ(count(log, "rolled back"), 0u) << log.substr(mark);
    EXPECT_EQ(client.Stop(), 0) << client.Log().substr(mark);
}

TEST(LiveReloadEndToEndTest, AWatchingClientWaitsForACompleteFileAndRefusesABadOne) {
    const fs::path probe = VELMO_RELOAD_PROBE;
    const ScratchFolder scratch("velmo_watch_");
    const fs::path& work = scratch.path;
    // A copy, because the test overwrites the module and a bundle in place and the built probe
    // must stay as it is.
    fs::copy(probe / "install", work / "install", fs::copy_options::recursive);
    const fs::path module = work / "install" / "dlls" / "android" / "Assembly-Update.dll.bytes";

    Client client;
    client.log = work / "client.log";
    ASSERT_TRUE(client.Start({VELMO_CLIENT_BIN, "--install", (work / "install").string(), "--data", (work / "data").string(),
                              "--fixed-step", "0.02", "--watch", "--watch-settle", "300"}));
    ASSERT_TRUE(client.WaitFor({"[probe] v1 counter 1"}, 0, std::chrono::seconds(30))) << client.Log();

    // A build that writes the module in place, in two pieces, each within the settle time.
    std::size_t mark = client.Log().size();
    {
        const std::string next = readFile(probe / "v2" / "Assembly-Update.dll.bytes");
        std::ofstream out(module, std::ios::binary | std::ios::trunc);
        out.write(next.data(), static_cast<std::streamsize>(next.size() / 2));
        out.flush();
        // 150 ms is half the settle time of 300 ms, so the second piece arrives while the watcher
        // should still be waiting. Reading after the first piece would show up as a refusal.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Subtracting the half keeps the last byte of an odd size: 7 bytes are written as 3 and 4.
        out.write(next.data() + next.size() / 2, static_cast<std::streamsize>(next.size() - next.size() / 2));
    }
    // v1 reported counter 1 and v2 goes on with 2, so the state was carried over to the new
    // module.
    ASSERT_TRUE(client.WaitFor({"[probe] v1 before unload", "reloaded in", "[probe] v2 counter 2"}, mark, std::chrono::seconds(30)))
        << client.Log().substr(mark);
    std::string since = client.Log().substr(mark);
    EXPECT_EQ(count(since, "reloaded in"), 1u) << since;
    EXPECT_EQ(count(since, "refused"), 0u) << "a half-written file was read:\n" << since;

    // A file that is not a module: one log line, and the module runs on.
    mark = client.Log().size();
    std::ofstream(module.string() + ".tmp", std::ios::binary) << "not a module";
    // The rename within one folder swaps the file in one step, so the watcher meets a complete
    // file with bad content, not a half-written one.
    fs::rename(module.string() + ".tmp", module);
    ASSERT_TRUE(client.WaitFor({"Module reload refused: dlls/android/Assembly-Update.dll.bytes: not an ELF shared object"}, mark,
                               std::chrono::seconds(30)))
        << client.Log().substr(mark);

    // A new build of a bundle the module loaded.
    mark = client.Log().size();
    Tech::Velmo::Host::AssetBundleWriter("probe_data")
        .Add("greeting", "TextAsset", Tech::Velmo::Host::Bytes{'n', 'e', 'w'})
        .WriteFile(work / "install" / "assetbundles" / "android" / "assets" / "probe_data");
    // The answer comes from v2, which also shows that the module survived the refused file.
    ASSERT_TRUE(client.WaitFor({"Bundle probe_data reloaded in", "[probe] v2 bundles reloaded: probe_data"}, mark, std::chrono::seconds(30)))
        << client.Log().substr(mark);
    since = client.Log().substr(mark);
    EXPECT_EQ(count(since, "before unload"), 0u) << "a bundle change reloaded the module";
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(count(client.Log(), "================ Game Startup ================"), 1u);
    EXPECT_EQ(client.Stop(), 0) << client.Log().substr(mark);
}

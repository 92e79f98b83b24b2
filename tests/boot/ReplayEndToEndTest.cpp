// Recording and replaying sessions with the built client: the showcase that
// `./velmo demo` records against its live servers replays offline to the
// same screenshot; a changed install replays to the first differing frame;
// cut and killed recordings end at their last whole frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "host/core/SessionFile.h"

#include "tests/boot/ShellRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::q;
using velmo::test::readFile;
using velmo::test::shell;
using velmo::test::ShellRun;

std::string client() { return q(VELMO_CLIENT_BIN); }

// Holds one showcase run whose recording, install and screenshot the tests read. Tests that change
// or write an install work on a copy beside it under dir, so their order does not matter.
class ReplayEndToEndTest : public ::testing::Test {
protected:
    // One showcase run (servers started and stopped by the script) shared by the tests.
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time apart, and the removal
        // below clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("velmo_replay_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // Only stores the result; SetUp judges it, so that a failure is reported with the script's
        // output.
        demo = shell(q(fs::path(VELMO_SOURCE_DIR) / "velmo") + " demo --build " + q(VELMO_BUILD_DIR) + " --out " + q(dir / "out"));
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // A failed ASSERT here skips the test body, so a showcase that did not finish shows up as its
    // own output and not as a series of follow-up errors.
    void SetUp() override {
        ASSERT_EQ(demo.status, 0) << demo.out;
        ASSERT_TRUE(fs::exists(out() / "showcase.vrec")) << demo.out;
    }

    static fs::path out() { return dir / "out"; }
    static fs::path recording() { return out() / "showcase.vrec"; }

    // The command ends in --replay, so args has to begin with the recording's path; further
    // options may follow it.
    static ShellRun replay(const std::string& args, const fs::path& install = out() / "install") {
        return shell(client() + " --install " + q(install) + " --replay " + args);
    }

    // Static because gtest builds a new fixture object for every test, while the showcase should
    // run only once.
    static inline fs::path dir;
    static inline ShellRun demo;
};

TEST_F(ReplayEndToEndTest, ShowcaseReplaysOfflineToTheSameScreenshot) {
    EXPECT_NE(demo.out.find("[showcase] recording: "), std::string::npos) << demo.out;
    // The servers are gone: the replay gets their answers from the recording.
    const auto rec = Tech::Velmo::Host::Session::ReadFile(recording().string());
    // The end mark tells a finished recording from a cut one. The streams must hold something, or
    // the offline replay would prove nothing about the servers' answers.
    EXPECT_TRUE(rec.ended);
    EXPECT_FALSE(rec.sockets.empty());
    EXPECT_FALSE(rec.web.empty());
    EXPECT_FALSE(rec.platform.empty());
    const fs::path picture = dir / "replay.png";
    const auto run = replay(q(recording()) + " --screenshot " + q(picture) + " --at-frame 60");
    ASSERT_EQ(run.status, 0) << run.out;
    // 75 is the showcase's full length. The inspect and diff checks expect the same number, so a
    // longer or shorter showcase means changing them together.
    EXPECT_NE(run.out.find("replay matched the recording: 75 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[showcase] tcp: server answered packet 1001"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[showcase] http: server answered packet 1002"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[showcase] done: every step ran"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::exists(picture));
    // Compares the two files byte for byte. Using == inside EXPECT_TRUE keeps gtest from printing
    // binary content on a failure.
    EXPECT_TRUE(readFile(picture) == readFile(out() / "showcase.png")) << "the replay's screenshot differs from the recorded run's";
}

// The login token stays out of the file (answers and log lines), unless asked for.
TEST_F(ReplayEndToEndTest, SecretsStayOutUnlessRecordSecrets) {
    // Looks through the raw bytes of the file. The same search finds the token in kept.vrec below,
    // which shows that plain text would be found here if it were present.
    EXPECT_EQ(readFile(recording()).find("showcase-session-token"), std::string::npos);
    const auto rec = Tech::Velmo::Host::Session::ReadFile(recording().string());
    ASSERT_FALSE(rec.platform.empty());
    ASSERT_GE(rec.platform[0].values.size(), 2u);
    // The mask keeps the length of what it replaces: 22 characters become 22 asterisks. The two
    // size checks above keep the indexing valid.
    EXPECT_EQ(rec.platform[0].values[1].text, std::string(std::string("showcase-session-token").size(), '*'));

    const fs::path base = dir / "secrets";
    fs::remove_all(base);
    fs::create_directories(base);
    fs::copy(out() / "install", base / "install", fs::copy_options::recursive);
    const std::string script = (fs::path(VELMO_SOURCE_DIR) / "demo" / "showcase" / "platform.json").string();
    // Starts the client directly, with its own install copy and data folder, so the shared
    // recording stays untouched. --frames 40 makes it quit without help.
    const auto run = shell("VELMO_SHOWCASE=1 " + client() + " --install " + q(base / "install") + " --data " + q(base / "data") +
                           " --platform-script " + q(script) + " --frames 40 --record-secrets --record " + q(base / "kept.vrec"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(readFile(base / "kept.vrec").find("showcase-session-token"), std::string::npos);
}

// velmo-tool reads the same files: what arrived where, and where two recordings part.
TEST_F(ReplayEndToEndTest, ToolInspectsAndDiffsRecordings) {
    const auto inspect = shell(q(VELMO_TOOL_BIN) + " replay inspect " + q(recording()));
    ASSERT_EQ(inspect.status, 0) << inspect.out;
    std::vector<nlohmann::json> lines;
    std::istringstream in(inspect.out);
    // The tool prints one JSON object per line. A line that does not parse throws, which gtest
    // reports as a failure of this test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    // Guards the fixed indexes below: header first, then frame count and environment, with the
    // first answers on the last line.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0]["header"]["platform"], "android");
    EXPECT_EQ(lines[0]["ended"], true);
    EXPECT_EQ(lines[1]["frames"], 75);
    EXPECT_EQ(lines[1]["env"]["VELMO_SHOWCASE"], "1");
    const auto& first = lines.back()["firstAnswers"];
    for (const char* kind : {"connect", "socket", "web", "platform", "input"}) EXPECT_TRUE(first.contains(kind)) << kind;
    EXPECT_EQ(first["input"], 20);
    // The login answer has to come before the tap at frame 20.
    EXPECT_LT(first["platform"].get<int>(), first["input"].get<int>());

    const auto same = shell(q(VELMO_TOOL_BIN) + " replay diff " + q(recording()) + " " + q(recording()));
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(same.out.find("agree on all 75 frames"), std::string::npos) << same.out;
    // A copy cut inside frame 50's records ends there.
    const auto rec = Tech::Velmo::Host::Session::ReadFile(recording().string());
    // Walks the file chunk by chunk: the first starts at byte 12, and each takes 9 bytes besides
    // its content. With 20 bytes of content in the first, the second starts at 12 + 9 + 20 = 41.
    // The cut falls 3 bytes into frame 50's digest chunk, so frame 50 is not whole and the copy
    // ends at 49. These numbers must follow the file format.
    std::size_t pos = 12, cut = 0;
    for (const auto& size : rec.sizes) {
        if (size.frame == 50 && size.kind == Tech::Velmo::Host::Session::ChunkKind::Digest) cut = pos + 3;
        pos += 9 + size.bytes;
    }
    // Zero would mean that no digest for frame 50 was found, and the copy would then be empty.
    ASSERT_GT(cut, 0u);
    const std::string whole = readFile(recording());
    std::ofstream(dir / "cut50.vrec", std::ios::binary | std::ios::trunc).write(whole.data(), static_cast<std::streamsize>(cut));
    const auto parted = shell(q(VELMO_TOOL_BIN) + " replay diff " + q(recording()) + " " + q(dir / "cut50.vrec"));
    // The diff exits with 1 when the recordings part and with 0 when they agree, as for the
    // identical pair above.
    EXPECT_EQ(parted.status, 1) << parted.out;
    EXPECT_NE(parted.out.find("frame 50: B ends at frame 49"), std::string::npos) << parted.out;
    const auto broken = shell(q(VELMO_TOOL_BIN) + " replay inspect " + q(dir / "cut50.vrec"));
    // A cut file is still a readable one: inspect exits with 0 and gives the reason in its "cut"
    // field. The failure text is limited to 400 characters because the output can be long.
    EXPECT_EQ(broken.status, 0) << broken.out;
    EXPECT_NE(broken.out.find("\"cut\":\"a chunk is cut short"), std::string::npos) << broken.out.substr(0, 400);
}

// Without any network at all (a fresh network namespace), where that can be made.
TEST_F(ReplayEndToEndTest, ReplayNeedsNoNetwork) {
    // As root a plain network namespace; otherwise one inside a user namespace.
    std::string unshare = "unshare -n ";
    // Running "true" is a probe that shows whether the namespace can be made at all. The -r option
    // maps the current user to root in a new user namespace, which gives the right to create the
    // network one.
    if (shell(unshare + "true").status != 0) unshare = "unshare -rn ";
    // Probes again with whichever form was picked. Containers often forbid both, so the test is
    // skipped there and does not fail.
    if (shell(unshare + "true").status != 0) GTEST_SKIP() << "no network namespace here";
    const auto run = shell(unshare + client() + " --install " + q(out() / "install") + " --replay " + q(recording()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[showcase] done: every step ran"), std::string::npos) << run.out;
}

// A copy of the install whose text bundle says something else: refused with
// both digests, then with --force it stops at the frame the text shows.
TEST_F(ReplayEndToEndTest, ChangedInstallIsRefusedThenDiffersAtItsFrame) {
    const fs::path copy = dir / "changed";
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(out() / "install", copy / "install", fs::copy_options::recursive);
    fs::copy(fs::path(VELMO_SOURCE_DIR) / "demo" / "content" / "textkit", copy / "textkit", fs::copy_options::recursive);
    {
        // The inner scope closes the stream, so the text is on disk before the pack tool reads it.
        // The hint ends in "begin" where the recorded one ends in "play", and that is the
        // difference the forced replay has to report.
        std::ofstream f(copy / "textkit" / "showcase_en.txt", std::ios::trunc);
        f << "#showcase.hint=Tap Start to begin\n#showcase.done=Coin collected, progress saved\n";
    }
    // Overwrites the bundle in the copy only. Its path below the install is the one the refusal
    // must name.
    const fs::path bundle = copy / "install" / "assetbundles" / "android" / "assets" / "textkit";
    const auto pack = shell(q(VELMO_TOOL_BIN) + " bundle pack " + q(copy / "textkit") + " -n textkit -o " + q(bundle));
    ASSERT_EQ(pack.status, 0) << pack.out;

    const auto refused = replay(q(recording()), copy / "install");
    EXPECT_EQ(refused.status, 2) << refused.out;
    // Leaves the digests open, since they depend on the packed bytes, but asks for all 64 hex
    // digits of each.
    const std::regex both("assetbundles/android/assets/textkit: recorded sha256 [0-9a-f]{64}, this install sha256 [0-9a-f]{64}");
    EXPECT_TRUE(std::regex_search(refused.out, both)) << refused.out;
    EXPECT_NE(refused.out.find("--force"), std::string::npos) << refused.out;

    const auto forced = replay(q(recording()) + " --force", copy / "install");
    // The exit status tells the outcomes apart: 0 for a match, 2 for a replay that was refused, 3
    // for one that ran and differed.
    EXPECT_EQ(forced.status, 3) << forced.out;
    // The frame number and the middle of the node path may vary; the node's name, the field and
    // both texts are fixed.
    const std::regex differs(
        R"(replay differs from the recording at frame [0-9]+: scene node Main/[^ ]*ShowcaseStatus field text: recorded "Tap Start to play", replay "Tap Start to begin")");
    EXPECT_TRUE(std::regex_search(forced.out, differs)) << forced.out;
}

// Cut at random bytes: the replay says where the recording ends and runs that far.
TEST_F(ReplayEndToEndTest, CutRecordingEndsAtItsLastWholeFrame) {
    const std::string whole = readFile(recording());
    // A new seed on each run tries new places over time. The trace below prints seed and byte, so
    // a failing cut can be made again.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Both bounds are included, so size - 1 drops at least one byte and 0 gives an empty file.
    std::uniform_int_distribution<std::size_t> at(0, whole.size() - 1);
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = at(random);
        const fs::path part = dir / "cut.vrec";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the client opens it.
        std::ofstream(part, std::ios::binary | std::ios::trunc).write(whole.data(), static_cast<std::streamsize>(cut));
        const auto run = replay(q(part));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cut at byte " + std::to_string(cut));
        ASSERT_NE(run.status, -1) << run.out;  // never a signal
        if (run.status == 2) {
            // Too little for a header: said plainly.
            EXPECT_NE(run.out.find("velmo-client: --replay"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out;
        std::smatch m;
        // The captured number is used again below: a recording that ends at frame 49 must also
        // report 49 matched frames.
        const std::regex ends("recording ends at frame ([0-9]+)");
        ASSERT_TRUE(std::regex_search(run.out, m, ends)) << run.out;
        EXPECT_NE(run.out.find("replay matched the recording: " + m[1].str() + " frames"), std::string::npos) << run.out;
    }
}

// The state of any frame: the scene dump and the screenshot of frame 30.
TEST_F(ReplayEndToEndTest, UntilFrameGivesThatFramesState) {
    const fs::path scene = dir / "scene30.json", picture = dir / "frame30.png";
    // The replay stops at frame 30, so the scene dump shows that frame, and the screenshot has to
    // ask for the same one.
    const auto run = replay(q(recording()) + " --until-frame 30 --dump-scene " + q(scene) + " --screenshot " + q(picture) + " --at-frame 30");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("replay matched the recording: 30 frames"), std::string::npos) << run.out;
    EXPECT_NE(readFile(scene).find("ShowcaseStatus"), std::string::npos);
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(ReplayEndToEndTest, DataFolderMustMatchTheRecording) {
    const fs::path data = dir / "otherdata";
    fs::create_directories(data);
    std::ofstream(data / "stray.txt") << "x";
    // One extra file is enough for a refusal, and the message names it.
    const auto run = replay(q(recording()) + " --data " + q(data));
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("does not match the recording: stray.txt is not in the recording"), std::string::npos) << run.out;
}

// A recording client killed mid-run leaves a file that replays up to its last whole frame.
TEST_F(ReplayEndToEndTest, KilledClientLeavesAReadableRecording) {
    const fs::path install = dir / "killed" / "install", data = dir / "killed" / "data", file = dir / "killed" / "run.vrec";
    fs::remove_all(dir / "killed");
    fs::create_directories(dir / "killed");
    fs::copy(fs::path(VELMO_DEMO_INSTALL), install, fs::copy_options::recursive);
    // Forks and executes the client directly instead of through a shell, so that pid is the
    // client's own and the signal hits it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The showcase waits for its click, so the client runs until it is killed.
        ::setenv("VELMO_SHOWCASE", "1", 1);
        // These strings must live until execl, which receives pointers into them. If execl fails,
        // _exit leaves the child without running the test program's exit handlers.
        const std::string i = install.string(), d = data.string(), f = file.string();
        ::execl(VELMO_CLIENT_BIN, VELMO_CLIENT_BIN, "--install", i.c_str(), "--data", d.c_str(), "--fps", "60", "--record", f.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls at most 200 times for 20 ms, about 4 seconds, until the file holds 40000 bytes, so
    // that there are frames to recover after the kill.
    for (int i = 0; i < 200 && (!fs::exists(file) || fs::file_size(file) < 40000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGKILL);
    // Waiting ends the child for good before its file is read. The check below fails if the client
    // stopped by itself, for example with 127 after a failed execl.
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    const auto rec = Tech::Velmo::Host::Session::ReadFile(file.string());
    // SIGKILL cannot be caught, so the client has no chance to write the end mark.
    EXPECT_FALSE(rec.ended);
    ASSERT_GT(rec.lastFrame, 0u);
    const auto run = shell(client() + " --install " + q(install) + " --replay " + q(file));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("recording ends at frame " + std::to_string(rec.lastFrame)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("replay matched the recording: " + std::to_string(rec.lastFrame) + " frames"), std::string::npos) << run.out;
}

// --record-input writes the applied input as a script that --input reads back to the same input.
TEST_F(ReplayEndToEndTest, RecordedInputIsAnInputScript) {
    const fs::path base = dir / "input";
    fs::remove_all(base);
    fs::create_directories(base);
    fs::copy(fs::path(VELMO_DEMO_INSTALL), base / "install", fs::copy_options::recursive);
    const std::string script = (fs::path(VELMO_SOURCE_DIR) / "demo" / "showcase" / "click.jsonl").string();
    // The showcase screen waits for the scripted tap (the plain demo quits before it).
    const auto first = shell("VELMO_SHOWCASE=1 " + client() + " --install " + q(base / "install") + " --data " + q(base / "d1") +
                             " --fixed-step 0.033 --frames 30 --input " + q(script) + " --record-input " + q(base / "one.jsonl"));
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string one = readFile(base / "one.jsonl");
    // Pins the script format byte for byte: one object per line, positions with a decimal point,
    // and no position once the touch has ended.
    EXPECT_EQ(one,
              "{\"frame\":20,\"touch\":\"began\",\"finger\":0,\"x\":200.0,\"y\":140.0}\n"
              "{\"frame\":22,\"touch\":\"ended\",\"finger\":0}\n");
    // A data folder of its own keeps whatever the first run saved from influencing this one.
    const auto second = shell("VELMO_SHOWCASE=1 " + client() + " --install " + q(base / "install") + " --data " + q(base / "d2") +
                              " --fixed-step 0.033 --frames 30 --input " + q(base / "one.jsonl") + " --record-input " + q(base / "two.jsonl"));
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(readFile(base / "two.jsonl"), one);
}

}  // namespace

// `./velmo demo` on the built programs: its servers, the client's log, the
// save archive it leaves and its screenshot.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "host/render/Texture2D.h"

#include "tests/boot/ShellRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::q;
using velmo::test::readFile;
using velmo::test::shell;
using velmo::test::ShellRun;

// Tells whether something listens on a loopback port by trying to connect. A refused connection is
// the expected answer once a server has stopped.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept in a variable so that the socket can be closed on both outcomes.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// One run of the showcase shared by the tests: it is the slow part.
class ShowcaseEndToEndTest : public ::testing::Test {
protected:
    // shell returns only when the demo has ended, so client.log is complete when it is read.
    // Nothing is asserted here: each test that uses the run checks run.status first.
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("velmo_showcase_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        run = shell(q(fs::path(VELMO_SOURCE_DIR) / "velmo") + " demo --build " + q(VELMO_BUILD_DIR) + " --out " + q(dir / "out"));
        log = readFile(dir / "out" / "client.log");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // A failing tool is reported as a test failure, but its output is still returned, so a caller
    // that parses it as JSON may then fail as well.
    static std::string tool(const std::string& args) {
        auto r = shell(q(VELMO_TOOL_BIN) + " " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        return r.out;
    }

    // These are static because the suite set-up has no fixture object and gtest builds a new one
    // for each test.
    static inline fs::path dir;
    static inline ShellRun run;
    static inline std::string log;
};

}  // namespace

TEST_F(ShowcaseEndToEndTest, EveryStepIsLoggedInOrder) {
    ASSERT_EQ(run.status, 0) << run.out << "\n" << log;
    // The entries are fragments, so values that change between runs, such as the frame or the
    // port, are cut off where they would begin.
    const std::vector<std::string> steps = {
        "[showcase] boot: the demo module is loaded and was handed 7 bundles",
        "[showcase] update screen: title, progress bar and tip drawn on UpdateView",
        "[showcase] text: \"Tap Start to play\" (fr: \"Touchez Start pour jouer\")",
        "[demo] channel android_zorv_gp on Android",
        "[platform] ZorvPlugin.Login()",
        "[showcase] login: the platform answered success",
        "[showcase] click: StartButton at (200, 140)",
        "[showcase] message: Showcase.Start received from StartButton",
        // The idle bus starts the command inside Execute, before it returns.
        "[showcase] command: started on frame",
        "[showcase] sprite: coin 32x32 from its bundle on node ShowcaseCoin",
        "[showcase] sound: beep playing for 0.20 s",
        "[showcase] entity: Tech.Velmo.Stage.Entity.GameEntity(showcase_coin,",
        "[showcase] save: progress {\"clicks\":1,\"last\":\"StartButton\",\"frame\":",
        "[showcase] tcp: sent packet 1001",
        "[showcase] http: posted packet 1002 to http://127.0.0.1:",
        "[showcase] command: queued on the command bus (1 on its channel)",
    };
    std::size_t at = 0;
    for (const auto& step : steps) {
        // Each search starts where the previous step was found, so a step that was logged too
        // early is not seen and counts as missing.
        const auto found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    // The two answers come in either order, but both before the command ends.
    const auto done = log.find("[showcase] done: every step ran", at);
    ASSERT_NE(done, std::string::npos) << log;
    for (const char* answer : {"[showcase] tcp: server answered packet 1001 \"hello from the showcase\"",
                               "[showcase] http: server answered packet 1002 \"hello over http\""}) {
        // If the answer is missing, find gives npos, the largest size_t, so the comparison with
        // done fails without a separate check.
        const auto found = log.find(answer, at);
        EXPECT_LT(found, done) << answer << "\n" << log;
    }
    // The connection is made while the screen waits for the click.
    const auto connected = log.find("[showcase] tcp: connected to 127.0.0.1:");
    // The same holds here: a connection line that is missing becomes npos and cannot be less than
    // the other position.
    EXPECT_LT(connected, log.find("[showcase] tcp: sent packet 1001")) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    // The scripted login's session token is a credential.
    EXPECT_EQ(log.find("showcase-session-token"), std::string::npos) << log;
    EXPECT_EQ(run.out.find("showcase-session-token"), std::string::npos) << run.out;
    // The driver's own summary follows the client's lines.
    for (const char* line : {"[showcase] servers: velmo-tool packet serve on 127.0.0.1:", "[showcase] archive: {",
                             "[showcase] screenshot: ", "[showcase] finished in "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(ShowcaseEndToEndTest, TheServersSawThePacketAndAreStopped) {
    ASSERT_EQ(run.status, 0) << run.out;
    std::smatch m;
    // Group 1 is the kind of server and group 2 its port. The dots are escaped so that they match
    // only dots.
    const std::regex served(R"(\[showcase\] servers: velmo-tool (\S+) serve on 127\.0\.0\.1:(\d+))");
    int servers = 0;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), served); it != std::sregex_iterator(); ++it) {
        ++servers;
        // The port is taken from the driver's output, since it is known only once the run has
        // printed it. A connection that still succeeds means the server outlived the run.
        EXPECT_FALSE(accepts(std::stoi((*it)[2]))) << (*it)[0] << " still listens after the run";
    }
    // Without this count, output with no matching line would skip the loop and pass.
    EXPECT_EQ(servers, 2) << run.out;
    // Each server's output must hold the packet sent to it: 1001 over TCP and 1002 over HTTP.
    EXPECT_NE(readFile(dir / "out" / "packet-server.out").find("\"code\":1001"), std::string::npos);
    EXPECT_NE(readFile(dir / "out" / "http-server.out").find("\"code\":1002"), std::string::npos);
}

TEST_F(ShowcaseEndToEndTest, ProgressIsSavedInAnEncryptedArchive) {
    ASSERT_EQ(run.status, 0) << run.out;
    const fs::path archive = dir / "out" / "data" / "showcase_save";
    // The built tool reads the archive from outside the client, so the check covers the files on
    // disk and not the client's own view of them.
    const auto inspected = nlohmann::json::parse(tool("archive inspect " + q(archive)));
    EXPECT_EQ(inspected["state"], "encrypted");
    EXPECT_EQ(inspected["ver"], "1");
    ASSERT_EQ(inspected["files"].size(), 1u) << inspected.dump();
    EXPECT_EQ(inspected["files"][0]["path"], "slots/progress");
    EXPECT_EQ(inspected["files"][0]["check"], "ok");

    // The data file is read with the ucid that the archive itself reports, so inspect has to come
    // before read.
    const std::string ucid = inspected["ucid"];
    const auto progress = nlohmann::json::parse(tool("datafile read " + q(archive / "slots" / "progress") + " --ucid " + ucid));
    EXPECT_EQ(progress["clicks"], 1);
    EXPECT_EQ(progress["last"], "StartButton");
    // The exact frame can vary, so only a lower bound is checked.
    EXPECT_GT(progress["frame"].get<int>(), 20);
}

TEST_F(ShowcaseEndToEndTest, TheScreenshotShowsTheLocalisedStatusLine) {
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string png = readFile(dir / "out" / "showcase.png");
    ASSERT_FALSE(png.empty());
    // The file was read as chars, and Decode is given unsigned bytes, hence the copy.
    auto tex = Tech::Velmo::Host::Texture2D::Decode("showcase", std::vector<std::uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(tex);
    ASSERT_EQ(tex->Width(), 1280);
    ASSERT_EQ(tex->Height(), 720);
    // The status line is drawn in amber 120 pixels below the centre (row 0
    // is the top); nothing else on the update screen has that colour.
    int amber = 0;
    // The centre row of 720 is 360, so the line sits near row 480. Rows 440 to 519 leave 40 on
    // either side for the height of the glyphs.
    for (int y = 440; y < 520; ++y)
        for (int x = 0; x < 1280; ++x) {
            const auto c = tex->GetPixel(x, y);
            // Ranges are used in place of one exact colour, so slightly blended pixels at the
            // glyph edges can count too.
            if (c.r > 230 && c.g > 190 && c.g < 235 && c.b < 100) ++amber;
        }
    EXPECT_GT(amber, 50);
}

// Nothing full-screen hides the world: both coin sprites (the demo's, right
// of the title, and the showcase entity's, left of it) and StartButton are
// in the picture, at the places the module puts them (row 0 is the top).
TEST_F(ShowcaseEndToEndTest, TheScreenshotShowsTheCoinsAndTheLabelledStartButton) {
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string png = readFile(dir / "out" / "showcase.png");
    auto tex = Tech::Velmo::Host::Texture2D::Decode("showcase", std::vector<std::uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(tex);
    struct Spot {
        const char* what;
        int x, y;
        bool (*matches)(int r, int g, int b);
    } spots[] = {
        {"demo coin", 1088, 296, [](int r, int g, int b) { return r > 230 && g > 190 && b < 100; }},
        {"showcase coin", 192, 296, [](int r, int g, int b) { return r > 230 && g > 190 && b < 100; }},
        // A corner of the button, clear of its label.
        {"StartButton", 110, 550, [](int r, int g, int b) { return b > 200 && r < 100 && g > 100 && g < 160; }},
    };
    for (const auto& s : spots) {
        const auto c = tex->GetPixel(s.x, s.y);
        EXPECT_TRUE(s.matches(c.r, c.g, c.b)) << s.what << " at (" << s.x << ", " << s.y << ") is " << int(c.r) << "," << int(c.g)
                                              << "," << int(c.b);
    }
    // The button's "Start" label: white text in its middle (x 150..250, rows 560..600).
    int white = 0;
    for (int y = 560; y < 600; ++y)
        for (int x = 150; x < 250; ++x) {
            const auto c = tex->GetPixel(x, y);
            if (c.r > 230 && c.g > 230 && c.b > 230) ++white;
        }
    EXPECT_GT(white, 200) << "StartButton's label is missing";
}

// Without the switch the same click is only the demo's: no showcase step
// runs, nothing is saved and the demo still quits by itself.
TEST(ShowcaseSwitchTest, ThePlainDemoIgnoresTheShowcase) {
    // This test is outside the fixture and runs the client itself, so it needs its own data
    // folder.
    const fs::path data = fs::temp_directory_path() / ("velmo_showcase_plain_" + std::to_string(::getpid()));
    fs::remove_all(data);
    // env -u removes the switch even if the caller's shell has set it. The input is the showcase's
    // click file, so the missing switch is what is being tested.
    const auto r = shell("env -u VELMO_SHOWCASE " + q(VELMO_CLIENT_BIN) + " --install " + q(VELMO_DEMO_INSTALL) + " --data " + q(data) +
                         " --input " + q(fs::path(VELMO_SOURCE_DIR) / "demo" / "showcase" / "click.jsonl") + " --frames 300");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[demo] StartButton clicked at (200, 140)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Demo done."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[showcase]"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(data / "showcase_save"));
    fs::remove_all(data);
}

// The built client driven by input scripts on a copy of the demo install folder.
#include <sys/wait.h>

#include <cstdlib>

#include "tests/boot/BootFixture.h"

namespace fs = std::filesystem;

namespace {

// Standard output and error are kept apart: the input trace is looked for in out, the demo's own
// lines and errors in err. A status of -1 means no normal exit.
struct ClientRun {
    int status = -1;
    std::string out, err;
};

class ClientInputScriptTest : public velmo::test::BootFolders {
protected:
    void SetUp() override {
        BootFolders::SetUp();
        fs::remove_all(install);
        fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
    }

    // Writes the script to a new numbered file, runs the client for 300 frames through the shell
    // and waits for it, then reads back the two files its output went to. The paths are quoted,
    // but extra is pasted in as it is, so it may hold several options or none.
    ClientRun client(const std::string& script, const std::string& extra) {
        static int n = 0;
        const fs::path scriptFile = root / ("script" + std::to_string(++n) + ".jsonl");
        write(scriptFile, script);
        const fs::path out = root / "out.txt", err = root / "err.txt";
        // Each run starts without the data folder, so a second run in the same test finds nothing
        // saved by the first.
        fs::remove_all(data);
        const std::string cmd = std::string("'") + VELMO_CLIENT_BIN + "' --install '" + install.string() + "' --data '" + data.string() +
                                "' --input '" + scriptFile.string() + "' --frames 300 " + extra + " > '" + out.string() + "' 2> '" +
                                err.string() + "'";
        ClientRun r;
        const int st = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code, so the code has to be unpacked
        // before a test can compare it with 0 or 2.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }
};

// A tap on the demo's StartButton (100..300 x 100..180), after the module has loaded.
constexpr const char* tapOnButton =
    "{\"frame\": 12, \"touch\": \"began\", \"finger\": 0, \"x\": 200, \"y\": 140}\n"
    "{\"frame\": 14, \"touch\": \"ended\", \"finger\": 0}\n";

TEST_F(ClientInputScriptTest, AScriptedTapReachesTheDemoButton) {
    auto r = client(tapOnButton, "--fixed-step 0.02 --trace-input");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[demo] StartButton clicked at (200, 140)"), std::string::npos) << r.err;
    // The click belongs to frame 14, when the finger goes up. That script line has no coordinates,
    // so the position is that of the touch down at (200, 140).
    EXPECT_NE(r.out.find("{\"frame\":14,\"msg\":\"Click@InputEventBus\",\"scenePos\":[200,140],\"gamePos\":[200,140]}\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;

    auto miss = client("{\"frame\": 12, \"touch\": \"began\", \"finger\": 0, \"x\": 600, \"y\": 600}\n"
                       "{\"frame\": 14, \"touch\": \"ended\", \"finger\": 0}\n",
                       "--fixed-step 0.02");
    EXPECT_EQ(miss.status, 0) << miss.err;
    EXPECT_EQ(miss.err.find("StartButton clicked"), std::string::npos) << miss.err;
}

TEST_F(ClientInputScriptTest, FixedStepRunsTraceTheSameBytes) {
    // At 0.02 seconds a frame, time 0.4 falls at about frame 20, between the tap's end at 14 and
    // the move at 22. The move goes 40 in x and 30 in y, a distance of 50, which is enough to
    // start a drag.
    const std::string script = std::string(tapOnButton) +
                               "{\"time\": 0.4, \"touch\": \"began\", \"finger\": 1, \"x\": 500, \"y\": 500}\n"
                               "{\"frame\": 22, \"touch\": \"moved\", \"finger\": 1, \"x\": 540, \"y\": 530}\n"
                               "{\"frame\": 24, \"touch\": \"ended\", \"finger\": 1}\n"
                               "{\"frame\": 25, \"key\": \"back\"}\n";
    auto first = client(script, "--fixed-step 0.02 --trace-input");
    auto second = client(script, "--fixed-step 0.02 --trace-input");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(first.out.find("DragStart@InputEventBus"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\"msg\":\"Escape@InputEventBus\"}"), std::string::npos) << first.out;
    // The fixed step makes this comparison possible: with real frame times, the entry given by
    // time could fall on another frame.
    EXPECT_EQ(first.out, second.out);
}

// A touch down on the frame right after an up is not a click (all fingers
// must be up first); the trace says so with the reason, once, and the next
// touch after a free frame clicks again.
TEST_F(ClientInputScriptTest, TheTraceShowsATouchTheRecogniserIgnored) {
    // The first tap ends on frame 14, so the touch down on 15 is ignored. That finger goes up on
    // 16 and down again on 20, with frames 17 to 19 free, and this time it counts.
    const std::string script = std::string(tapOnButton) +
                               "{\"frame\": 15, \"touch\": \"began\", \"finger\": 0, \"x\": 150, \"y\": 120}\n"
                               "{\"frame\": 16, \"touch\": \"ended\", \"finger\": 0}\n"
                               "{\"frame\": 20, \"touch\": \"began\", \"finger\": 0, \"x\": 260, \"y\": 170}\n"
                               "{\"frame\": 21, \"touch\": \"ended\", \"finger\": 0}\n";
    auto r = client(script, "--fixed-step 0.02 --trace-input");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("StartButton clicked at (200, 140)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("StartButton clicked at (150, 120)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("StartButton clicked at (260, 170)"), std::string::npos) << r.err;
    const std::string ignored = "\"ignored\":\"touch\",\"finger\":0,\"scenePos\":[150,120],\"reason\":\"came down on the first frame after";
    const auto at = r.out.find(ignored);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(ignored, at + 1), std::string::npos) << r.out;
    // Starts behind the position in the entry just found, so an ignored entry with some other
    // reason or place fails here too.
    EXPECT_EQ(r.out.find("\"ignored\"", r.out.find("[150,120]", at) + 1), std::string::npos) << r.out;
}

// --lang chooses the table the showcase's status line comes from; a language
// without one is said once; an unknown name is refused before the run.
TEST_F(ClientInputScriptTest, LangChoosesTheLocalisationLanguage) {
    struct Case {
        const char* lang;
        bool ok;
        const char* expected;
    };
    // The language is accepted as a code or a name. gm is known but has no table, so the text
    // shown is the key itself, showcase.hint.
    const Case cases[] = {
        {"", true, "[showcase] text: \"Tap Start to play\""},
        {"--lang fr", true, "[showcase] text: \"Touchez Start pour jouer\""},
        {"--lang French", true, "[showcase] text: \"Touchez Start pour jouer\""},
        {"--lang gm", true, "[showcase] text: \"showcase.hint\""},
        {"--lang klingon", false, "--lang: unknown language"},
    };
    ::setenv("VELMO_SHOWCASE", "1", 1);
    // The client inherits VELMO_SHOWCASE from this process. The loop checks with EXPECT, which
    // does not leave the test, so a failed case still reaches the unsetenv.
    for (const auto& c : cases) {
        auto r = client("", std::string("--fixed-step 0.02 ") + c.lang);
        EXPECT_EQ(r.status == 0, c.ok) << c.lang << "\n" << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.lang << "\n" << r.err;
        const auto missing = r.err.find("Cannot find lang");
        if (std::string(c.lang) == "--lang gm") {
            EXPECT_NE(missing, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Cannot find lang", missing + 1), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(missing, std::string::npos) << c.lang << "\n" << r.err;
        }
    }
    ::unsetenv("VELMO_SHOWCASE");
}

TEST_F(ClientInputScriptTest, ABadLineStopsTheRunWithItsNumber) {
    for (const char* bad : {"{\"frame\": 3, \"touch\": \"began\", \"finger\": 0, \"x\": 1}\n", "not json\n",
                            "{\"frame\": 0, \"key\": \"escape\"}\n", "{\"frame\": 3, \"key\": \"escape\", \"color\": 1}\n"}) {
        auto r = client(std::string(tapOnButton) + "\n" + bad, "");
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(" line 4: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Velmo Game Engine"), std::string::npos) << "nothing boots";
    }
}

}  // namespace

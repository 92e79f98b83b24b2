// Runs the built client on the demo with --dump-scene and reads the tree back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/boot/BootFixture.h"

// POSIX leaves the declaration of environ to the program; it is passed on so that the client gets
// this process's environment.
extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class ClientSceneDumpTest : public velmo::test::BootFolders {
protected:
    void SetUp() override {
        BootFolders::SetUp();
        fs::remove_all(install);
        fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
    }

    // The client's exit status (-1 when it did not exit normally); its output goes to `log`.
    int run(std::vector<std::string> extra, int frames = 600) {
        // No shell is involved, so an argument reaches the client exactly as given, even an empty
        // one.
        std::vector<std::string> args{VELMO_CLIENT_BIN, "--install", install.string(),      "--data",
                                      data.string(),    "--frames",  std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so this comes after the last insert;
        // growing args later could move the strings and leave argv dangling.
        for (auto& a : args) argv.push_back(a.data());
        // The argument list has to end with a null pointer.
        argv.push_back(nullptr);
        const std::string logPath = (root / "client.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added: descriptor 1 is opened on the log first,
        // then 2 becomes a copy of it, so both streams share one file and offset.
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number directly. In that case nothing ran and log keeps
        // its earlier content.
        if (rc != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        log = read(logPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Searches one level only and returns the first match. The pointer refers into nodes, so the
    // parsed document must outlive it; null means no such name.
    static const Json* child(const Json& nodes, std::string_view name) {
        for (const auto& n : nodes)
            if (n["name"] == name) return &n;
        return nullptr;
    }

    std::string log;
};

TEST_F(ClientSceneDumpTest, DemoTreeAtExit) {
    const fs::path out = root / "scene.json";
    // A screen of 800x600 has its centre at (400, 300), the position checked for the canvas below.
    ASSERT_EQ(run({"--screen", "800x600", "--dpi", "160", "--dump-scene", out.string()}), 0) << log;
    ASSERT_TRUE(fs::exists(out)) << log;
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    const Json doc = Json::parse(read(out));
    EXPECT_EQ(doc["screen"], (Json{{"width", 800}, {"height", 600}, {"dpi", 160}}));

    ASSERT_EQ(doc["scenes"].size(), 2u);
    const Json& main = doc["scenes"][0];
    EXPECT_EQ(main["name"], "Main");
    // The demo module's update screen, on the UI layer, with its parts in order.
    const Json* view = child(main["nodes"], "UpdateView");
    ASSERT_NE(view, nullptr) << doc.dump(2);
    EXPECT_EQ((*view)["layer"], 5);
    EXPECT_EQ((*view)["components"][0], "UpdateView");
    // An overlay canvas sits at the centre of the screen given on the command line.
    EXPECT_EQ((*view)["position"], Json::array({400, 300, 0}));
    std::vector<std::string> parts;
    for (const auto& c : (*view)["children"]) parts.push_back(c["name"]);
    ASSERT_GE(parts.size(), 3u);
    // The length check above keeps this slice in range; further children may follow the three.
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.begin() + 3),
              (std::vector<std::string>{"Background", "ProgressBar", "Tips"}));
    const Json* bar = child((*view)["children"], "ProgressBar");
    ASSERT_NE(bar, nullptr);
    const Json& fill = (*bar)["children"][0];
    EXPECT_EQ(fill["fullName"], "UpdateView.ProgressBar.Fill");
    EXPECT_EQ(fill["active"], true);
    EXPECT_EQ(fill["rotation"], Json::array({0, 0, 0}));

    // The engine survives scene changes, in the scene kept for that.
    const Json& kept = doc["scenes"][1];
    EXPECT_EQ(kept["name"], "DontDestroyOnLoad");
    const Json* engine = child(kept["nodes"], "[VelmoEngine]");
    ASSERT_NE(engine, nullptr) << doc.dump(2);
    EXPECT_EQ((*engine)["components"], Json::array({"Tech.Velmo.Stage.Core.VelmoEngineCom"}));
    EXPECT_EQ(child(main["nodes"], "Startup"), nullptr) << "the boot node removed itself";
}

TEST_F(ClientSceneDumpTest, UnwritableDumpFailsTheRun) {
    // Two frames are enough, since the folder for the dump is missing however long the client
    // runs.
    EXPECT_EQ(run({"--dump-scene", (root / "missing/folder/scene.json").string()}, 2), 1);
    EXPECT_NE(log.find("velmo-client: scene dump failed: cannot create"), std::string::npos) << log;
}

TEST_F(ClientSceneDumpTest, ScreenOptionIsChecked) {
    const fs::path out = root / "scene.json";
    // Missing height, missing width, a zero, a width that is too large, a trailing x, no numbers,
    // a negative and an empty text. Of the large widths tried here, 16384 passes and 99999 does
    // not.
    for (const char* bad : {"12x", "x5", "0x10", "99999x1", "12x12x", "abc", "-5x5", ""}) {
        EXPECT_NE(run({"--screen", bad, "--dump-scene", out.string()}, 1), 0) << bad;
        EXPECT_NE(log.find("--screen"), std::string::npos) << bad << ": " << log;
        // The absence of the file shows that the option was refused before anything was dumped.
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
    EXPECT_NE(run({"--dpi", "0"}, 1), 0);
    ASSERT_EQ(run({"--screen", "16384x1", "--dump-scene", out.string()}), 0) << log;
    EXPECT_EQ(Json::parse(read(out))["screen"]["width"], 16384);
}

// A range check alone passes "nan": every comparison with it is false.
TEST_F(ClientSceneDumpTest, NumberOptionsMustBeFinite) {
    const fs::path out = root / "scene.json";
    for (const char* option : {"--dpi", "--fixed-step"}) {
        for (const char* value : {"nan", "NaN", "inf", "-nan"}) {
            EXPECT_NE(run({option, value, "--dump-scene", out.string()}, 1), 0) << option << " " << value;
            EXPECT_NE(log.find(option), std::string::npos) << option << " " << value << ": " << log;
            // Infinity has to be refused with the same word as nan, not merely as a number out of
            // range.
            EXPECT_NE(log.find("finite"), std::string::npos) << option << " " << value << ": " << log;
            EXPECT_FALSE(fs::exists(out)) << option << " " << value;
        }
    }
}

}  // namespace

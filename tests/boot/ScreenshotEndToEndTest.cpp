// The built client takes pictures of the demo's screen at given frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host/render/Texture2D.h"
#include "tests/boot/ClientRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::ClientRun;

// Adds the error stream to the captured output, so messages are found whichever stream they use.
// The args go into the command as they are, so callers quote their own paths.
ClientRun client(const std::string& args) {
    const std::string cmd = std::string("'") + VELMO_CLIENT_BIN + "' --install '" + VELMO_DEMO_INSTALL + "' " + args + " 2>&1";
    return velmo::test::RunCommand(cmd);
}

class ScreenshotEndToEndTest : public ::testing::Test {
protected:
    // Gives each test an empty folder, even if an earlier process with the same id left one
    // behind.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_shot_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(ScreenshotEndToEndTest, TheDemoScreenIsAPictureOfTheScreenSize) {
    const auto a = dir / "a.png", b = dir / "b.png";
    // Each --at-frame belongs to the --screenshot before it, and 40 frames reach past both.
    auto run = client("--data '" + (dir / "data").string() + "' --frames 40 --fixed-step 0.02 --screen 640x360 --screenshot '" + a.string() +
                      "' --at-frame 4 --screenshot '" + b.string() + "' --at-frame 20");
    ASSERT_EQ(run.status, 0) << run.log;
    for (const auto& file : {a, b}) {
        std::ifstream f(file, std::ios::binary);
        // The extra parentheses keep the compiler from reading this as a function declaration.
        const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(png.empty()) << file;
        auto tex = Tech::Velmo::Host::Texture2D::Decode("shot", png);
        EXPECT_EQ(tex->Width(), 640);
        EXPECT_EQ(tex->Height(), 360);
        std::set<std::uint32_t> colours;
        // Samples every seventh pixel both ways: 92 columns by 52 rows, or 4784 points for
        // 640x360.
        for (int y = 0; y < tex->Height(); y += 7)
            for (int x = 0; x < tex->Width(); x += 7) {
                const auto c = tex->GetPixel(x, y);
                // Packs the channels into one number, so 0x12, 0x34, 0x56 becomes 0x123456. Alpha
                // is left out and cannot make two equal colours count twice.
                colours.insert((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
            }
        EXPECT_GT(colours.size(), 3u) << file << " is (nearly) one colour";
    }
    EXPECT_NE(run.log.find("screenshot of frame 20 written to " + b.string()), std::string::npos) << run.log;
}

TEST_F(ScreenshotEndToEndTest, UnpairedOrUntakenScreenshotsFailTheRun) {
    auto unpaired = client("--data '" + (dir / "data").string() + "' --frames 5 --screenshot x.png");
    // Status 2 stands for a command line that was refused, while status 1 below means that the
    // client ran but a picture is missing.
    EXPECT_EQ(unpaired.status, 2) << unpaired.log;
    EXPECT_NE(unpaired.log.find("every --screenshot needs its --at-frame"), std::string::npos) << unpaired.log;

    const auto late = dir / "late.png";
    auto run = client("--data '" + (dir / "data").string() + "' --frames 5 --fixed-step 0.02 --screenshot '" + late.string() + "' --at-frame 50");
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("was not taken: the run ended before frame 50"), std::string::npos) << run.log;
    // A picture that was not taken must leave no file behind.
    EXPECT_FALSE(fs::exists(late));

    // The parent folders do not exist, so writing the picture fails and the run has to report it
    // through its status.
    auto unwritable = client("--data '" + (dir / "data").string() + "' --frames 5 --screenshot '" + (dir / "no/such/dir/x.png").string() +
                             "' --at-frame 2");
    EXPECT_EQ(unwritable.status, 1) << unwritable.log;
}

// The built client on a desktop: in a window on an X server of the test's own
// (Xvfb), clicked, resized and closed as a person would; and its sound
// written to a WAV file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "host/audio/AudioClip.h"
#include "host/audio/AudioMixer.h"
#include "host/render/Texture2D.h"
#include "tests/boot/ClientRun.h"
#include "tests/host/XWindowClose.h"
#include "tests/host/XvfbSuite.h"
#include "tests/host/XwdImage.h"

extern char** environ;

namespace fs = std::filesystem;
using velmo::test::XvfbServer;

namespace {

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path) {
    const auto b = readBytes(path);
    return {b.begin(), b.end()};
}

// The client running in the background, its output in a file.
class BackgroundClient {
public:
    BackgroundClient(const std::string& env, const std::string& args, const fs::path& log) : log_(log) {
        const std::string cmd = "exec env " + env + " " + q(VELMO_CLIENT_BIN) + " --install " + q(VELMO_DEMO_INSTALL) + " " + args + " > " +
                                q(log) + " 2>&1";
        const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~BackgroundClient() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string Log() const { return readText(log_); }
    // Waits (up to a minute) until the log holds `part` `times` times.
    bool WaitFor(const std::string& part, std::size_t times = 1) const {
        for (int i = 0; i < 600; ++i) {
            const auto log = Log();
            std::size_t n = 0;
            for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
            if (n >= times) return true;
            if (exited_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The exit status once it ends (up to a minute); -1 when it did not exit normally.
    int Wait() {
        for (int i = 0; i < 600 && pid_ > 0; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

class WindowEndToEndTest : public velmo::test::XvfbSuite {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_window_e2e_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!RequireXvfb()) return;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The showcase switch keeps the demo open until the window closes.
    std::unique_ptr<BackgroundClient> Start(const std::string& args) {
        return std::make_unique<BackgroundClient>("DISPLAY=" + xvfb->Display() + " VELMO_SHOWCASE=1",
                                                  "--data " + q(dir / "data") + " --window " + args, dir / "client.log");
    }
    unsigned long Find(const std::string& title) const {
        return std::strtoul(xvfb->Run("timeout 20 xdotool search --sync --name '^" + title + "$'").c_str(), nullptr, 10);
    }
    void Click(unsigned long window, int x, int y) const {
        xvfb->Run("xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
        xvfb->Run("xdotool click 1");
    }

    fs::path dir;
};

}  // namespace

// Once the update screen is still, the X server's copy of the window is the
// --screenshot of the frame, pixel for pixel.
TEST_F(WindowEndToEndTest, TheWindowShowsWhatTheScreenshotShows) {
    const auto shot = dir / "shot.png";
    auto client = Start("--game-name velmo-e2e-capture --screenshot " + q(shot) + " --at-frame 150");
    ASSERT_TRUE(client->WaitFor("screenshot of frame 150 written")) << client->Log();
    const auto id = Find("velmo-e2e-capture - debug");
    ASSERT_NE(id, 0u) << client->Log();
    EXPECT_NE(xvfb->Run("xdotool getwindowgeometry " + std::to_string(id)).find("Geometry: 1280x720"), std::string::npos);
    int status = -1;
    const auto out = xvfb->Run("xwd -silent -id " + std::to_string(id) + " -out " + q(dir / "window.xwd"), &status);
    ASSERT_EQ(status, 0) << out;
    const auto window = velmo::test::XwdImage::Parse(readBytes(dir / "window.xwd"));
    ASSERT_TRUE(window.error.empty()) << window.error;
    auto picture = Tech::Velmo::Host::Texture2D::Decode("shot", readBytes(shot));
    ASSERT_TRUE(picture);
    ASSERT_EQ(window.width, picture->Width());
    ASSERT_EQ(window.height, picture->Height());
    int different = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const auto c = picture->GetPixel(x, y);
            const std::uint8_t* w = window.rgba.data() + (static_cast<std::size_t>(y) * window.width + x) * 4;
            different += w[0] != c.r || w[1] != c.g || w[2] != c.b;
        }
    EXPECT_EQ(different, 0);
    ASSERT_TRUE(velmo::test::SendWindowClose(xvfb->Display(), id));
    EXPECT_EQ(client->Wait(), 0) << client->Log();
}

// A person clicks StartButton (lower left, 100..300 x 100..180 screen pixels
// from the bottom-left), makes the window smaller, clicks it again where it
// now is and closes the window: both clicks reach the handler, the run ends
// with status 0, and the save queued by the last click is on disk.
TEST_F(WindowEndToEndTest, ClicksReachStartButtonAndClosingDrainsTheSaves) {
    auto client = Start("--game-name velmo-e2e-click --trace-input");
    ASSERT_TRUE(client->WaitFor("[showcase] update screen:")) << client->Log();
    const auto id = Find("velmo-e2e-click - debug");
    ASSERT_NE(id, 0u) << client->Log();
    Click(id, 200, 720 - 140);
    ASSERT_TRUE(client->WaitFor("[demo] StartButton clicked at (200, 140)")) << client->Log();
    // The same input messages as a scripted run, traced the same way.
    EXPECT_TRUE(client->WaitFor("\"msg\":\"Click@InputEventBus\",\"scenePos\":[200,140]")) << client->Log();

    xvfb->Run("xdotool windowsize " + std::to_string(id) + " 960 540");
    ASSERT_TRUE(client->WaitFor("Window resized to 960x540: screen 960x540")) << client->Log();
    Click(id, 250, 540 - 120);
    ASSERT_TRUE(client->WaitFor("[demo] StartButton clicked at (250, 120)")) << client->Log();
    ASSERT_TRUE(client->WaitFor("[showcase] save: progress {\"clicks\":2")) << client->Log();

    ASSERT_TRUE(velmo::test::SendWindowClose(xvfb->Display(), id));
    EXPECT_EQ(client->Wait(), 0) << client->Log();
    const auto log = client->Log();
    EXPECT_NE(log.find("Window closed: quitting"), std::string::npos) << log;

    const fs::path archive = dir / "data" / "showcase_save";
    const auto inspect = velmo::test::RunCommand(q(VELMO_TOOL_BIN) + " archive inspect " + q(archive));
    ASSERT_EQ(inspect.status, 0) << inspect.log;
    const auto inspected = nlohmann::json::parse(inspect.log);
    const std::string ucid = inspected["ucid"];
    const auto read = velmo::test::RunCommand(q(VELMO_TOOL_BIN) + " datafile read " + q(archive / "slots" / "progress") + " --ucid " + ucid);
    ASSERT_EQ(read.status, 0) << read.log;
    EXPECT_EQ(nlohmann::json::parse(read.log)["clicks"], 2) << read.log;
}

TEST(WindowWithoutDisplayTest, TheClientSaysSoAndExitsWithStatusTwo) {
    const auto run = velmo::test::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + q(VELMO_CLIENT_BIN) + " --install " +
                                             q(VELMO_DEMO_INSTALL) + " --window --frames 5 2>&1");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: no display (set DISPLAY or use --screenshot)")) << run.log;
}

namespace {

// The samples of a 16-bit WAV file, interleaved.
std::vector<std::int16_t> wavSamples(const fs::path& file, int& channels, int& rate) {
    auto clip = Tech::Velmo::Host::AudioClip::FromWav(file.filename().string(), readBytes(file));
    channels = clip->Channels();
    rate = clip->Frequency();
    std::vector<std::int16_t> out;
    const auto data = clip->SampleData();
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)));
    return out;
}

}  // namespace

// The showcase's run with its scripted click, its sound written to a file:
// the demo's beep is in it twice, sample for sample (the 22050 Hz clip at
// 44100 Hz: every other frame is the clip's sample, the ones between their
// midpoints), starting at the frames it was played on; nothing else sounds,
// and a second run writes the same bytes.
TEST(AudioOutEndToEndTest, TheWavHoldsTheBeepAtTheFramesItWasPlayed) {
    const fs::path dir = fs::temp_directory_path() / ("velmo_audio_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto run = [&](const std::string& name) {
        return velmo::test::RunCommand("env VELMO_SHOWCASE=1 " + q(VELMO_CLIENT_BIN) + " --install " + q(VELMO_DEMO_INSTALL) + " --data " +
                                       q(dir / name) + " --input " + q(fs::path(VELMO_SOURCE_DIR) / "demo" / "showcase" / "click.jsonl") +
                                       " --fixed-step 0.02 --frames 60 --audio-out " + q(dir / (name + ".wav")) + " 2>&1");
    };
    const auto first = run("a");
    ASSERT_EQ(first.status, 0) << first.log;
    EXPECT_TRUE(first.Has("sound of 1.18 s written to")) << first.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.log, m, std::regex(R"(\[showcase\] command: started on frame (\d+))"))) << first.log;
    const int clickFrame = std::stoi(m[1]);

    int channels = 0, rate = 0;
    const auto mix = wavSamples(dir / "a.wav", channels, rate);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 44100);
    int beepChannels = 0, beepRate = 0;
    const auto beep = wavSamples(VELMO_DEMO_BEEP, beepChannels, beepRate);
    ASSERT_EQ(beepChannels, 1);
    ASSERT_EQ(beepRate, 22050);

    // Frame f starts at (f - 1) * 0.02 s of real time: output frame (f - 1) * 882.
    std::vector<int> frames;
    std::vector<bool> covered(mix.size() / 2, false);
    for (int f = 1; f <= 60; ++f) {
        const std::size_t start = static_cast<std::size_t>(f - 1) * 882;
        if (start + 2 * beep.size() > mix.size() / 2) break;
        bool same = true;
        for (std::size_t k = 0; k < beep.size() && same; ++k) {
            const std::size_t at = start + 2 * k;
            same = mix[at * 2] == beep[k] && mix[at * 2 + 1] == beep[k];
            if (same && k + 1 < beep.size()) same = std::abs(mix[(at + 1) * 2] - (beep[k] + beep[k + 1]) / 2.0) <= 1.0;
        }
        if (!same) continue;
        frames.push_back(f);
        for (std::size_t i = start; i < start + 2 * beep.size(); ++i) covered[i] = true;
    }
    ASSERT_EQ(frames.size(), 2u) << "the beep starts on frames " << ::testing::PrintToString(frames);
    EXPECT_EQ(frames[1], clickFrame);
    std::size_t loud = 0;
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (!covered[i] && (mix[i * 2] != 0 || mix[i * 2 + 1] != 0)) ++loud;
    EXPECT_EQ(loud, 0u) << "frames of sound outside the two beeps";

    const auto second = run("b");
    ASSERT_EQ(second.status, 0) << second.log;
    EXPECT_EQ(readBytes(dir / "a.wav"), readBytes(dir / "b.wav"));
    fs::remove_all(dir);
}

TEST(AudioOutEndToEndTest, AFileThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    const auto run = velmo::test::RunCommand(q(VELMO_CLIENT_BIN) + " --install " + q(VELMO_DEMO_INSTALL) +
                                             " --frames 5 --audio-out /nonexistent/dir/sound.wav 2>&1");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: --audio-out: cannot create /nonexistent/dir/sound.wav.part")) << run.log;
    EXPECT_FALSE(run.Has("Game Startup")) << run.log;
}

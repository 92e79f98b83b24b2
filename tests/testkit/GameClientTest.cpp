// The test kit boots the real demo install folder in this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/render/Camera.h"
#include "host/render/Sprite.h"
#include "host/render/SpriteRenderer.h"
#include "host/render/Texture2D.h"
#include "host/scene/SceneNode.h"
#include "testkit/GameClient.h"
#include "testkit/ScreenshotMatch.h"
#include "host/render/ImageConversion.h"
#include "velmo_lite/Msg/MsgBus.h"

using Tech::Velmo::TestKit::ClientOptions;
using Tech::Velmo::TestKit::GameClient;
namespace fs = std::filesystem;

namespace {
// VELMO_DEMO_INSTALL has to be defined by the build. Options not set here keep their defaults, and
// tests that need others change the returned copy.
ClientOptions demo() {
    ClientOptions o;
    o.Install = VELMO_DEMO_INSTALL;
    return o;
}
}  // namespace

TEST(GameClientTest, BootsTheDemoToItsUpdateScreenOnTheManualClock) {
    GameClient client(demo());
    client.Boot();
    // Boot itself steps no frame, so frame limits in the waits below count from zero.
    EXPECT_EQ(client.FrameCount(), 0u);
    ASSERT_TRUE(client.StepUntilLog("UpdateView received 7 bundles (7 loaded)", 120));
    EXPECT_TRUE(client.StepUntilLog("Demo done.", 600));
    EXPECT_TRUE(client.LogHas("================ Game Startup ================"));
    // The message after the check is evaluated only when the check fails, when the list has at
    // least one entry, so front() is valid there.
    EXPECT_TRUE(client.WarningsAndErrors().empty()) << client.WarningsAndErrors().front();
    // Time is exactly the frames stepped.
    const double before = client.Clock().Monotonic();
    client.Step(3);
    // Three frames at 30 per second advance the clock by 0.1 s, regardless of how long they really
    // took.
    EXPECT_NEAR(client.Clock().Monotonic() - before, 3.0 / 30.0, 1e-9);
    client.StepSeconds(1.0);
    // StepSeconds may land up to one frame away from the requested second, hence the tolerance of
    // 1/30.
    EXPECT_NEAR(client.Clock().Monotonic() - before, 3.0 / 30.0 + 1.0, 1.0 / 30.0);
}

// Process-wide state is reset between clients, so a second boot behaves as the first.
TEST(GameClientTest, BootsAgainAfterShutdownAndCleansItsDataFolder) {
    // Declared outside the loop so that the path outlives the client and can be checked after it
    // is gone.
    fs::path data;
    for (int round = 0; round < 2; ++round) {
        // The client is destroyed at the end of each round, before the next one boots.
        GameClient client(demo());
        client.Boot();
        data = client.DataFolder();
        EXPECT_TRUE(fs::is_directory(data));
        EXPECT_TRUE(client.StepUntilLog("UpdateView received 7 bundles (7 loaded)", 120)) << "round " << round;
        client.Shutdown();
        EXPECT_FALSE(client.IsRunning());
        // After the shutdown the client object still exists, but asking it for the application
        // throws.
        EXPECT_THROW(client.App(), std::runtime_error);
    }
    EXPECT_FALSE(fs::exists(data));
}

TEST(GameClientTest, RecordsMessagesSentOnTheBus) {
    GameClient client(demo());
    client.Boot();
    // Recording is by message name and has to start before the message is sent. The second name
    // sent below was not asked for and leaves no record.
    client.RecordMessages("TestKit@Probe");
    Tech::Velmo::Msg::MsgBus::SendMsg("TestKit@Probe", "answer", 42);
    Tech::Velmo::Msg::MsgBus::SendMsg("TestKit@Other");
    auto got = client.Messages("TestKit@Probe");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("TestKit@Probe"), std::string::npos) << got[0];
    EXPECT_TRUE(client.Messages("TestKit@Other").empty());
    client.Shutdown();
    // The recorder's own listener is gone after the shutdown, so nothing stays registered on the
    // static bus.
    EXPECT_EQ(Tech::Velmo::Msg::MsgBus::ListenerCount("TestKit@Probe"), 0);
}

TEST(GameClientTest, RefusesAMissingInstallFolderAndASecondClient) {
    ClientOptions missing;
    missing.Install = "/nonexistent/velmo/install";
    GameClient bad(missing);
    // The client whose boot failed is still in scope, yet the next one boots: a failed boot does
    // not occupy the process.
    EXPECT_THROW(bad.Boot(), std::runtime_error);

    GameClient first(demo());
    first.Boot();
    // Constructing a second client is allowed; its Boot is what throws while the first one runs. A
    // repeated Boot on the running client throws too.
    GameClient second(demo());
    EXPECT_THROW(second.Boot(), std::runtime_error);
    EXPECT_THROW(first.Boot(), std::runtime_error);
}

TEST(GameClientTest, TakesPicturesOfTheScreen) {
    GameClient client(demo());
    EXPECT_EQ(client.CaptureScreen(), nullptr) << "nothing to see before the boot";
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    client.Step(5);
    auto pic = client.CaptureScreen();
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->Width(), 1280);
    EXPECT_EQ(pic->Height(), 720);
    int differing = 0;
    // Samples every fourth pixel of row 240, 320 in all, and counts those that differ from the one
    // at (10, 10), which stands for the background.
    for (int x = 0; x < 1280; x += 4) differing += pic->GetPixel(x, 240) != pic->GetPixel(10, 10);
    EXPECT_GT(differing, 10) << "the title's row is not all background";
    const auto file = client.DataFolder() / "shot.png";
    ASSERT_TRUE(client.WriteScreenshot(file));
    EXPECT_GT(fs::file_size(file), 1000u);
}

// A wait that times out tells the test's output what the client logged instead.
TEST(GameClientTest, AFailedWaitForALogLinePrintsTheLastLines) {
    GameClient client(demo());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client.StepUntilLog("a line nobody writes", 3));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no \"a line nobody writes\" after 3 frames; the last 20 log lines:"), std::string::npos) << err;
    EXPECT_NE(err.find(client.LogLines().back()), std::string::npos) << err;
}

// A golden written with VELMO_UPDATE_GOLDENS=1 matches the same screen; a
// different one fails and leaves the actual and the diff pictures behind.
TEST(GameClientTest, ComparesTheScreenWithAGoldenPicture) {
    GameClient client(demo());
    const auto out = client.DataFolder() / "screens";
    ::setenv("VELMO_TEST_OUTPUT", out.c_str(), 1);
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    client.Step(3);
    const auto golden = out / "golden" / "update.png";
    ::setenv("VELMO_UPDATE_GOLDENS", "1", 1);
    ASSERT_TRUE(Tech::Velmo::TestKit::MatchScreenshot(client, golden, 0).matches);
    ::unsetenv("VELMO_UPDATE_GOLDENS");
    EXPECT_SCREENSHOT_MATCHES(client, golden, 0);
    EXPECT_FALSE(fs::exists(out / "update.actual.png"));

    Tech::Velmo::Host::Texture2D black(1280, 720);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) black.SetPixel(x, y, {0, 0, 0, 255});
    const auto wrong = out / "golden" / "black.png";
    ASSERT_TRUE(Tech::Velmo::Host::ImageConversion::WritePNG(wrong.string(), Tech::Velmo::Host::ImageConversion::EncodeToPNG(black)));
    const auto match = Tech::Velmo::TestKit::MatchScreenshot(client, wrong, 10);
    EXPECT_FALSE(match.matches);
    EXPECT_NE(match.message.find("pixels differ"), std::string::npos) << match.message;
    EXPECT_TRUE(fs::exists(out / "black.actual.png"));
    EXPECT_TRUE(fs::exists(out / "black.diff.png"));
    EXPECT_FALSE(Tech::Velmo::TestKit::MatchScreenshot(client, out / "missing.png", 0).matches);
    ::unsetenv("VELMO_TEST_OUTPUT");
}

// The demo's StartButton covers screen pixels 100..300 x 100..180 and logs its clicks.
TEST(GameClientTest, TapsAndInputScriptsReachTheModule) {
    GameClient client(demo());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    client.Tap({200, 140});
    ASSERT_TRUE(client.StepUntilLog("StartButton clicked at (200, 140)", 10)) << client.LogCount("StartButton");

    std::string error;
    // The first line is well formed and the second has an unknown key. The script is refused, and
    // the error starts with the number of the line at fault.
    EXPECT_FALSE(client.InjectScript("{\"frame\": 1, \"touch\": \"began\", \"finger\": 0, \"x\": 1, \"y\": 1}\n{\"frame\": 2, \"bogus\": 1}\n", &error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    // Twelve frames are 0.4 s on the manual clock.
    client.Step(12);  // past the double-tap time, so the next tap is a click of its own
    const auto next = client.FrameCount() + 1;
    // Press and release fall on consecutive future frames, numbered from the current count. The
    // release carries no position, and the click is expected where the press was.
    ASSERT_TRUE(client.InjectScript("{\"frame\": " + std::to_string(next) + ", \"touch\": \"began\", \"finger\": 0, \"x\": 250, \"y\": 120}\n" +
                                        "{\"frame\": " + std::to_string(next + 1) + ", \"touch\": \"ended\", \"finger\": 0}\n",
                                    &error))
        << error;
    EXPECT_TRUE(client.StepUntilLog("StartButton clicked at (250, 120)", 10));
}

// Taps queued back to back, without a step between them, are separate clicks:
// the kit leaves a touch-free frame after each. The two points are far apart,
// so the mouse's second click is not a double click. One client per process,
// so one test per platform.
void tapTwiceWithoutStepping(Tech::Velmo::Host::RuntimePlatform platform) {
    ClientOptions o = demo();
    o.Platform = platform;
    GameClient client(o);
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    client.Tap({120, 110});
    client.Tap({280, 170});
    client.Step(10);
    EXPECT_EQ(client.LogCount("StartButton clicked at (120, 110)"), 1u);
    EXPECT_EQ(client.LogCount("StartButton clicked at (280, 170)"), 1u);
}

TEST(GameClientTest, TwoTouchTapsAreTwoClicks) { tapTwiceWithoutStepping(Tech::Velmo::Host::RuntimePlatform::Android); }
TEST(GameClientTest, TwoMouseTapsAreTwoClicks) { tapTwiceWithoutStepping(Tech::Velmo::Host::RuntimePlatform::Editor); }

// By name: the demo's button (100..300 x 100..180 on its overlay canvas)
// found by name and by path, tapped in its centre.
TEST(GameClientTest, FindsAndTapsNodesByName) {
    GameClient client(demo());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    auto byName = client.FindNode("StartButton");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(client.FindNode("DemoCanvas/StartButton"), byName);
    EXPECT_EQ(client.FindNode("StartButton/DemoCanvas"), nullptr);
    EXPECT_EQ(client.FindNode("NoSuchNode"), nullptr);
    const auto rect = client.NodeScreenRect("StartButton");
    ASSERT_TRUE(rect.has_value());
    EXPECT_FLOAT_EQ(rect->x, 100);
    EXPECT_FLOAT_EQ(rect->y, 100);
    EXPECT_FLOAT_EQ(rect->width, 200);
    EXPECT_FLOAT_EQ(rect->height, 80);

    ASSERT_TRUE(client.TapNode("StartButton"));
    EXPECT_TRUE(client.StepUntilLog("StartButton clicked at (200, 140)", 10));
    std::string error;
    EXPECT_FALSE(client.TapNode("NoSuchNode", &error));
    EXPECT_NE(error.find("NoSuchNode"), std::string::npos) << error;
}

// A sprite's rectangle follows the camera that shows it: a 2x2-unit sprite
// under an orthographic camera 5 units high on the 1280x720 screen is 144
// pixels wide; moving the camera one unit right moves it 72 pixels left.
TEST(GameClientTest, SpriteRectanglesFollowTheCamera) {
    namespace H = Tech::Velmo::Host;
    GameClient client(demo());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    auto eye = H::SceneNode::Create("ProbeCamera");
    auto camera = eye->AddComponent<H::Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    camera->SetDepth(100);
    eye->SetPosition({0, 0, -10});
    auto probe = H::SceneNode::Create("Probe");
    probe->AddComponent<H::SpriteRenderer>()->SetSprite(H::Sprite::Create("probe", H::Texture2D::Create(32, 32), {0.5f, 0.5f}, 16));
    client.Step();

    auto rect = client.NodeScreenRect("Probe");
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->width, 144, 0.01);
    EXPECT_NEAR(rect->height, 144, 0.01);
    EXPECT_NEAR(rect->center().x, 640, 0.01);
    EXPECT_NEAR(rect->center().y, 360, 0.01);

    eye->SetPosition({1, 0, -10});
    rect = client.NodeScreenRect("Probe");
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->center().x, 568, 0.01);
    EXPECT_NEAR(rect->center().y, 360, 0.01);
    EXPECT_NEAR(rect->width, 144, 0.01);
}

// ClientOptions::Lang picks the showcase's French table; an unknown name is refused.
TEST(GameClientTest, LangChoosesTheLocalisationLanguage) {
    ClientOptions o = demo();
    o.Lang = "klingon";
    EXPECT_THROW(GameClient(o).Boot(), std::runtime_error);
    ::setenv("VELMO_SHOWCASE", "1", 1);
    o.Lang = "fr";
    GameClient client(o);
    client.Boot();
    EXPECT_TRUE(client.StepUntilLog("[showcase] text: \"Touchez Start pour jouer\"", 120));
    ::unsetenv("VELMO_SHOWCASE");
}

TEST(GameClientTest, DesktopTapsAreMouseClicks) {
    ClientOptions o = demo();
    // Runs the same tap as a desktop platform and expects the button to log it just as it logs a
    // touch.
    o.Platform = Tech::Velmo::Host::RuntimePlatform::Editor;
    GameClient client(o);
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("UpdateView started", 120));
    client.Tap({150, 110});
    EXPECT_TRUE(client.StepUntilLog("StartButton clicked at (150, 110)", 10));
}

// On the Android channel the headless plug-in answers from the test's script.
TEST(GameClientTest, AnswersPlatformRequestsFromAScript) {
    const auto install = fs::temp_directory_path() / ("velmo_testkit_android_" + std::to_string(::getpid()));
    fs::remove_all(install);
    // The platform file has to differ from the demo's, so the test changes a copy and leaves the
    // shared install folder untouched.
    fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
    { std::ofstream(install / "platform_config") << "android_zorv\n"; }
    ClientOptions o;
    o.Install = install;
    o.PlatformScript = R"({"Login": {"answers": [{"result": "failed", "payload": "no network"}]}})";
    // The script holds a single answer, so the second round shows that a new client starts it from
    // the beginning.
    for (int round = 0; round < 2; ++round) {
        GameClient client(o);
        client.Boot();
        ASSERT_TRUE(client.StepUntilLog("UpdateView started", 300)) << "round " << round;
        // The plug-in answers from its own thread: give it real time (sanitizer builds on a busy machine are slow).
        EXPECT_TRUE(client.StepUntilReal([&] { return client.LogHas("[demo] login answered failed"); }, std::chrono::seconds(60)))
            << "round " << round;
    }
    ClientOptions bad = o;
    bad.PlatformScript = "{not json";
    GameClient broken(bad);
    // A malformed script does not stop the client from being constructed; Boot is where it is
    // reported.
    EXPECT_THROW(broken.Boot(), std::runtime_error);
    fs::remove_all(install);
}

// A recorded session replays in a fresh client with every frame equal; input
// the recording did not have shows up as a difference at its frame.
TEST(GameClientTest, RecordsASessionThatReplaysFrameForFrame) {
    const fs::path file = fs::temp_directory_path() / ("velmo_testkit_session_" + std::to_string(::getpid()) + ".vrec");
    unsigned long long frames = 0;
    {
        // The module loads on the process's first boot only (and says so in
        // the log), and a boot inherits some input state from the one before:
        // the recorded run follows a run like itself, as the replay does.
        GameClient warm(demo());
        warm.Boot();
        ASSERT_TRUE(warm.StepUntilLog("UpdateView received 7 bundles (7 loaded)", 120));
        warm.Tap({640, 360});
        warm.Step(20);
    }
    {
        ClientOptions o = demo();
        o.RecordTo = file;
        GameClient client(o);
        client.Boot();
        ASSERT_TRUE(client.StepUntilLog("UpdateView received 7 bundles (7 loaded)", 120));
        client.Tap({640, 360});
        client.Step(20);
        frames = client.FrameCount();
    }
    {
        ClientOptions o = demo();
        o.ReplayFrom = file;
        GameClient client(o);
        client.Boot();
        EXPECT_EQ(client.RecordedFrames(), frames);
        EXPECT_EQ(client.Replay(), std::nullopt);
        EXPECT_EQ(client.FrameCount(), frames);
        EXPECT_TRUE(client.LogHas("UpdateView received 7 bundles (7 loaded)"));
    }
    {
        ClientOptions o = demo();
        o.ReplayFrom = file;
        GameClient client(o);
        client.Boot();
        Tech::Velmo::Host::InjectedInput extra;
        extra.kind = Tech::Velmo::Host::InjectedInput::Kind::TouchBegan;
        extra.position = Tech::Velmo::Host::Vector2{100, 100};
        extra.frame = 3;
        client.Inject(extra);
        const auto difference = client.Replay();
        ASSERT_TRUE(difference.has_value());
        EXPECT_EQ(difference->rfind("frame ", 0), 0u) << *difference;
    }
    if (!::testing::Test::HasFailure()) fs::remove(file);
}

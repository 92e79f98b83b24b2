// The desktop window on an X server of the test's own (Xvfb): its size and
// title, what it shows, and what a person's resize, click and close do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/core/Application.h"
#include "host/desktop/DesktopWindow.h"
#include "host/desktop/SdlLibrary.h"
#include "host/input/Input.h"
#include "host/render/Camera.h"
#include "host/render/RenderTexture.h"
#include "host/scene/SceneNode.h"
#include "tests/host/HostFixture.h"
#include "tests/host/XWindowClose.h"
#include "tests/host/XvfbSuite.h"
#include "tests/host/XwdImage.h"

using namespace Tech::Velmo::Host;
using Desktop::DesktopWindow;
using Desktop::DesktopWindowOptions;
using velmo::test::XvfbServer;

namespace {

class DesktopWindowTest : public velmo::test::XvfbSuite {
protected:
    void SetUp() override {
        if (!RequireXvfb()) return;
        ::setenv("DISPLAY", xvfb->Display().c_str(), 1);
    }

    // A 320x200 screen in a window of `scale`.
    std::unique_ptr<DesktopWindow> Open(int scale, const std::string& title) {
        ApplicationOptions options;
        options.ScreenWidth = 320;
        options.ScreenHeight = 200;
        host = std::make_unique<velmo::test::HostApp>(options);
        DesktopWindowOptions w;
        w.Title = title;
        w.Scale = scale;
        std::string error;
        auto window = DesktopWindow::Open(*host->app, w, error);
        EXPECT_TRUE(window) << error;
        return window;
    }
    // The X window with this title; 0 when none shows up.
    unsigned long Find(const std::string& title) {
        const auto out = xvfb->Run("timeout 10 xdotool search --sync --name '^" + title + "$'");
        return std::strtoul(out.c_str(), nullptr, 10);
    }
    // Frames (with the window's events) until `done` or ten seconds.
    template <class F>
    bool FramesUntil(F done) {
        for (int i = 0; i < 1000; ++i) {
            host->Step(0.01);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<velmo::test::HostApp> host;
};

}  // namespace

TEST_F(DesktopWindowTest, OpensAtTheScreenSizeTimesTheScaleWithItsTitle) {
    auto window = Open(2, "velmo-window-size");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Width(), 640);
    EXPECT_EQ(window->Height(), 400);
    const auto id = Find("velmo-window-size");
    ASSERT_NE(id, 0u);
    EXPECT_NE(xvfb->Run("xdotool getwindowgeometry " + std::to_string(id)).find("Geometry: 640x400"), std::string::npos);
    window->SetTitle("velmo-window-renamed");
    EXPECT_EQ(Find("velmo-window-renamed"), id);
}

// What the window shows is the frame, pixel for pixel (xwd reads the X server's copy).
TEST_F(DesktopWindowTest, TheWindowShowsTheFramePixelForPixel) {
    auto window = Open(1, "velmo-window-picture");
    ASSERT_TRUE(window);
    RenderTexture frame(320, 200);
    auto px = frame.Pixels();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * 320 + x) * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
            p[3] = static_cast<std::uint8_t>(x & 1 ? 0 : 255);  // alpha is not a blend on the screen
        }
    window->Present(frame);
    const auto id = Find("velmo-window-picture");
    ASSERT_NE(id, 0u);
    const auto file = std::filesystem::temp_directory_path() / ("velmo_window_" + std::to_string(::getpid()) + ".xwd");
    int status = -1;
    const auto out = xvfb->Run("xwd -silent -id " + std::to_string(id) + " -out '" + file.string() + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    const auto shot = velmo::test::XwdImage::Parse(bytes);
    ASSERT_TRUE(shot.error.empty()) << shot.error;
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    int different = 0;
    for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) different += shot.rgba[i + c] != px[i + c];
    EXPECT_EQ(different, 0);
}

// A resize sets the screen (window size / scale), which the camera's aspect follows.
TEST_F(DesktopWindowTest, AResizeChangesTheScreenAndTheCamerasAspect) {
    auto window = Open(2, "velmo-window-resize");
    ASSERT_TRUE(window);
    window->Attach();
    auto cameraNode = SceneNode::Create("Main Camera");
    auto camera = cameraNode->AddComponent<Camera>();
    EXPECT_FLOAT_EQ(camera->Aspect(), 1.6f);
    const auto id = Find("velmo-window-resize");
    ASSERT_NE(id, 0u);
    xvfb->Run("xdotool windowsize " + std::to_string(id) + " 800 400");
    ASSERT_TRUE(FramesUntil([&] { return host->app->ScreenWidth() == 400; })) << host->app->ScreenWidth();
    EXPECT_EQ(host->app->ScreenHeight(), 200);
    EXPECT_FLOAT_EQ(camera->Aspect(), 2.0f);
    EXPECT_EQ(window->Width(), 800);
    EXPECT_EQ(host->engineLog->Count("Window resized to 800x400: screen 400x200"), 1u);
}

// A click at window point (100, 300) of a twice-scaled window is the mouse at
// screen pixel (50, 50), counted from the bottom-left, in the next frame.
TEST_F(DesktopWindowTest, AClickIsTheMouseAtTheScreenPixelUnderThePointer) {
    auto window = Open(2, "velmo-window-click");
    ASSERT_TRUE(window);
    window->Attach();
    const auto id = Find("velmo-window-click");
    ASSERT_NE(id, 0u);
    xvfb->Run("xdotool mousemove --window " + std::to_string(id) + " 100 300");
    // A separate command: chained after a window, xdotool would send the press to it directly, not as the pointer.
    xvfb->Run("xdotool mousedown 1");
    ASSERT_TRUE(FramesUntil([] { return Input::GetMouseButton(0); }));
    EXPECT_FLOAT_EQ(Input::MousePosition().x, 50);
    EXPECT_FLOAT_EQ(Input::MousePosition().y, 50);
    xvfb->Run("xdotool mouseup 1");
    EXPECT_TRUE(FramesUntil([] { return Input::GetMouseButtonUp(0); }));
}

namespace {

// Notes the frame in whose Update the left button went down.
class PressProbe : public Component {
public:
    void Update() override {
        if (Input::GetMouseButtonDown(0) && seenOn == 0) seenOn = Tech::Velmo::Host::Time::FrameCount();
    }
    unsigned long long seenOn = 0;
};

}  // namespace

// Latency: an event the window has before frame N reaches Update in frame N.
TEST_F(DesktopWindowTest, AnEventReachesUpdateInTheFrameAfterItArrived) {
    auto window = Open(1, "velmo-window-latency");
    ASSERT_TRUE(window);
    window->Attach();
    auto probe = SceneNode::Create("Probe")->AddComponent<PressProbe>();
    host->Step(0.01, 3);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = window->WindowId();
    press.button.button = SDL_BUTTON_LEFT;
    press.button.state = SDL_PRESSED;
    press.button.x = 10;
    press.button.y = 10;
    ASSERT_EQ(Desktop::Sdl().SDL_PushEvent(&press), 1);
    const auto before = host->app->FrameCount();
    host->Step(0.01);
    EXPECT_EQ(probe->seenOn, before + 1);
}

// The close button (the window manager's WM_DELETE_WINDOW) asks the loop to quit.
TEST_F(DesktopWindowTest, ClosingTheWindowAsksTheLoopToQuit) {
    auto window = Open(1, "velmo-window-close");
    ASSERT_TRUE(window);
    window->Attach();
    const auto id = Find("velmo-window-close");
    ASSERT_NE(id, 0u);
    host->Step(0.01);
    EXPECT_FALSE(host->app->QuitRequested());
    ASSERT_TRUE(velmo::test::SendWindowClose(xvfb->Display(), id));
    ASSERT_TRUE(FramesUntil([&] { return window->Closed(); }));
    EXPECT_TRUE(host->app->QuitRequested());
    EXPECT_EQ(host->engineLog->Count("Window closed: quitting"), 1u);
}

TEST(DesktopWindowOpenTest, WithoutADisplayItSaysSo) {
    const char* saved[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, std::string>> restore;
    for (const char* name : saved)
        if (const char* v = std::getenv(name)) restore.emplace_back(name, v);
    for (const char* name : saved) ::unsetenv(name);
    velmo::test::HostApp host;
    std::string error;
    Desktop::DesktopWindowError why = Desktop::DesktopWindowError::Ok;
    EXPECT_FALSE(DesktopWindow::Open(*host.app, {}, error, &why));
    EXPECT_EQ(error, "no display (set DISPLAY or use --screenshot)");
    EXPECT_EQ(why, Desktop::DesktopWindowError::NoDisplay);
    DesktopWindowOptions tooBig;
    tooBig.Scale = DesktopWindow::MaxScale + 1;
    EXPECT_FALSE(DesktopWindow::Open(*host.app, tooBig, error, &why));
    EXPECT_EQ(why, Desktop::DesktopWindowError::Failed);
    for (const auto& [name, value] : restore) ::setenv(name.c_str(), value.c_str(), 1);
}

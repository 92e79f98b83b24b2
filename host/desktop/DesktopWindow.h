#pragma once
// A desktop window (SDL2, opened on first use) that shows the software
// renderer's picture of the screen and feeds the window's input to the host.
//
// Each frame, before the time step, the window's events are handled: input
// goes to the input queue (DesktopInput), so it is that frame's input; a
// resize sets the screen size (window size / scale, within the caps), which
// cameras and canvases then follow; closing the window asks the loop to quit,
// as SIGTERM does. At the end of each frame the screen is rendered and shown
// through a streaming texture stretched over the window. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Export.h"
#include "host/desktop/DesktopInput.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace Tech::Velmo::Host {
class Application;
class RenderTexture;
}  // namespace Tech::Velmo::Host

namespace Tech::Velmo::Host::Desktop {

struct VELMO_HOST_API DesktopWindowOptions {
    std::string Title = "Velmo";
    // Window pixels per screen pixel, 1 to MaxScale.
    int Scale = 1;
    // Presents wait for the display's refresh.
    bool VSync = false;
    // The left mouse button is a finger (see DesktopInput).
    bool MouseAsTouch = false;
    // The largest screen a resize may give, in screen pixels.
    int MaxScreenWidth = 16384;
    int MaxScreenHeight = 16384;
};

enum class DesktopWindowError {
    Ok,
    // SDL2 is not installed.
    NoLibrary,
    // No display to open a window on.
    NoDisplay,
    // SDL could not make the window, its renderer or its texture.
    Failed,
};

class VELMO_HOST_API DesktopWindow {
public:
    static constexpr int MaxScale = 8;

    // A window the size of the application's screen times the scale, shown
    // at once. Null, with `error` and `why`, when it cannot be opened.
    static std::unique_ptr<DesktopWindow> Open(Application& app, const DesktopWindowOptions& options, std::string& error,
                                               DesktopWindowError* why = nullptr);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Handles the window's events at the start of every frame and shows the
    // screen at the end of every frame, while the window lives. Once only.
    void Attach();
    // The window's events: input to the queue, resizes, a close. Attach calls it.
    void PumpEvents();
    // Shows `frame` (RGBA rows top first) stretched over the window.
    void Present(const RenderTexture& frame);

    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }
    // The window's size in window points.
    int Width() const { return windowWidth_; }
    int Height() const { return windowHeight_; }
    std::uint32_t WindowId() const;
    // True once the window was closed (the quit is already asked for).
    bool Closed() const { return closed_; }
    // Resizes handled so far.
    int ResizeCount() const { return resizes_; }

private:
    DesktopWindow(Application& app, const DesktopWindowOptions& options);
    void resized(int width, int height);

    Application& app_;
    DesktopWindowOptions options_;
    DesktopInput input_;
    std::vector<InjectedInput> pending_;
    std::string title_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0;
    bool closed_ = false;
    bool attached_ = false;
    int resizes_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Tech::Velmo::Host::Desktop

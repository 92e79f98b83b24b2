/*
 * Opens an SDL2 window for an Application and ties it to the application's frame loop. Open does
 * the steps that can fail and hands out only a window that already has its renderer; Attach then
 * registers two frame handlers, one running PumpEvents and the other Present. Events change the
 * application's screen size, focus and pause state, and the rest pass through DesktopInput into
 * the input queue. The SDL handles belong to the window object, whose destructor also closes the
 * video subsystem that Open started.
 */
#include "host/desktop/DesktopWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/desktop/SdlLibrary.h"
#include "host/render/RenderTexture.h"
#include "host/render/SoftwareRenderer.h"

namespace Tech::Velmo::Host::Desktop {

namespace {

// A variable that is set but empty counts as absent, so an empty DISPLAY is treated like no
// DISPLAY.
bool hasEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// A later SDL call may replace the error text, so callers read it right after the call that
// failed.
std::string sdlError() {
    const char* e = Sdl().SDL_GetError();
    return e && *e ? e : "unknown SDL error";
}

}  // namespace

DesktopWindow::DesktopWindow(Application& app, const DesktopWindowOptions& options)
    : app_(app), options_(options), input_(options.MouseAsTouch), title_(options.Title) {}

std::unique_ptr<DesktopWindow> DesktopWindow::Open(Application& app, const DesktopWindowOptions& options, std::string& error,
                                                   DesktopWindowError* why) {
    // Fills both outputs and yields the null window in one expression, so a failing step can
    // return it directly. `why` is optional and is written only on failure.
    auto fail = [&](DesktopWindowError kind, std::string text) -> std::unique_ptr<DesktopWindow> {
        error = std::move(text);
        if (why) *why = kind;
        return nullptr;
    };
    // Checked before anything is opened, because resized divides by the scale.
    if (options.Scale < 1 || options.Scale > MaxScale)
        return fail(DesktopWindowError::Failed, "window scale must be 1 to " + std::to_string(MaxScale));
    // Without a display SDL is not even loaded: a headless machine says so plainly.
    if (!hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY") && !hasEnv("SDL_VIDEODRIVER"))
        return fail(DesktopWindowError::NoDisplay, "no display (set DISPLAY or use --screenshot)");
    const SdlApi* sdl = nullptr;
    // Sdl() throws when the library cannot be loaded. The exception ends here and becomes
    // NoLibrary, so the caller has only the null result to handle.
    try {
        sdl = &Sdl();
    } catch (const Support::LazyLibraryError& e) {
        return fail(DesktopWindowError::NoLibrary, std::string("a window needs SDL2: ") + e.what());
    }
    // In address sanitizer builds this is a scope guard that lasts to the end of Open; in other
    // builds it is empty.
    VELMO_SDL_THIRD_PARTY_ALLOCATIONS;
    // The mouse and the touch screen each report their own events, never the other's.
    sdl->SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    sdl->SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The click that focuses the window is a click in the game too.
    sdl->SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A scaled window shows square pixels, not a blur.
    sdl->SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SIGINT and SIGTERM stay the client's own (it quits on them).
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hints come before this call because SDL reads some of them, such as the signal handler
    // one, while it starts. A display variable can be set with no display behind it, so a failure
    // here is NoDisplay too.
    if (sdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The error text is taken before QuitSdlSubSystem, which may shut SDL down. No window
        // object exists yet whose destructor could do this cleanup.
        auto none = fail(DesktopWindowError::NoDisplay, "no display (set DISPLAY or use --screenshot): " + sdlError());
        QuitSdlSubSystem(SDL_INIT_VIDEO);
        return none;
    }

    // From here the destructor does the cleanup: an early return destroys `w`, which frees the
    // handles set so far and closes the video subsystem. Made any earlier, the object would close
    // a subsystem that had not started.
    std::unique_ptr<DesktopWindow> w(new DesktopWindow(app, options));
    const int width = app.ScreenWidth() * options.Scale, height = app.ScreenHeight() * options.Scale;
    w->window_ = sdl->SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!w->window_) return fail(DesktopWindowError::Failed, "cannot open a window: " + sdlError());
    const Uint32 flags = options.VSync ? SDL_RENDERER_PRESENTVSYNC : 0;
    w->renderer_ = sdl->SDL_CreateRenderer(w->window_, -1, flags);
    if (!w->renderer_) return fail(DesktopWindowError::Failed, "cannot draw in the window: " + sdlError());
    // The smallest window is one screen pixel. The largest is the screen cap times the scale, but
    // at most 16384: a cap of 1000 at scale 3 gives 3000, a cap of 16384 at scale 3 gives 16384
    // rather than 49152.
    sdl->SDL_SetWindowMinimumSize(w->window_, options.Scale, options.Scale);
    sdl->SDL_SetWindowMaximumSize(w->window_, std::min(options.MaxScreenWidth * options.Scale, 16384),
                                  std::min(options.MaxScreenHeight * options.Scale, 16384));
    // The window manager may grant another size than the one asked for, so the real one is read
    // back.
    sdl->SDL_GetWindowSize(w->window_, &w->windowWidth_, &w->windowHeight_);
    w->input_.SetSizes(w->windowWidth_, w->windowHeight_, app.ScreenWidth(), app.ScreenHeight());
    return w;
}

DesktopWindow::~DesktopWindow() {
    *alive_ = false;
    const auto& sdl = Sdl();
    // Texture, renderer, window, in that order: SDL frees a renderer's textures with it, so
    // destroying the texture later would use a dead pointer. Handles are null when Open stopped
    // part way.
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    if (renderer_) sdl.SDL_DestroyRenderer(renderer_);
    if (window_) sdl.SDL_DestroyWindow(window_);
    QuitSdlSubSystem(SDL_INIT_VIDEO);
}

void DesktopWindow::Attach() {
    if (attached_) return;
    attached_ = true;
    // The handlers may outlive the window, so they hold a weak reference. It expires when the
    // window's own alive_ member is released; a shared copy here would keep it from ever expiring.
    std::weak_ptr<bool> alive = alive_;
    app_.AddFrameStartHandler([this, alive] {
        if (!alive.expired()) PumpEvents();
    });
    app_.AddFrameEndHandler([this, alive] {
        if (!alive.expired()) Present(*SoftwareRenderer::RenderScreen());
    });
}

void DesktopWindow::resized(int width, int height) {
    windowWidth_ = std::max(1, width);
    windowHeight_ = std::max(1, height);
    // Rounds to the nearest screen pixel, halves upwards: 1281 window pixels at scale 2 are 640.5
    // and become 641. The clamp then keeps the result from 1 to the cap.
    const int screenWidth = std::clamp(static_cast<int>(std::lround(static_cast<double>(windowWidth_) / options_.Scale)), 1,
                                       options_.MaxScreenWidth);
    const int screenHeight = std::clamp(static_cast<int>(std::lround(static_cast<double>(windowHeight_) / options_.Scale)), 1,
                                        options_.MaxScreenHeight);
    // Counted before the return below, so a size event that leaves the screen size unchanged
    // counts as well.
    ++resizes_;
    if (screenWidth == app_.ScreenWidth() && screenHeight == app_.ScreenHeight()) return;
    app_.SetScreenSize(screenWidth, screenHeight);
    EngineLog::Info("Window resized to " + std::to_string(windowWidth_) + "x" + std::to_string(windowHeight_) + ": screen " +
                    std::to_string(screenWidth) + "x" + std::to_string(screenHeight));
}

void DesktopWindow::PumpEvents() {
    const auto& sdl = Sdl();
    SDL_Event event;
    pending_.clear();
    // The macro sits in this small scope to cover only SDL's poll; what the event handling below
    // allocates still counts in a leak check.
    auto poll = [&] {
        VELMO_SDL_THIRD_PARTY_ALLOCATIONS;
        return sdl.SDL_PollEvent(&event) != 0;
    };
    while (poll()) {
        if (event.type == SDL_QUIT) {
            // Only noted here, so the remaining events are still drained and their input queued
            // before the quit is asked for.
            closed_ = true;
            continue;
        }
        if (event.type == SDL_WINDOWEVENT) {
            if (event.window.windowID != WindowId()) continue;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: resized(event.window.data1, event.window.data2); break;
                case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: app_.SetFocus(true); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: app_.SetFocus(false); break;
                // A minimised window is a phone's game in the background.
                case SDL_WINDOWEVENT_MINIMIZED: app_.SetPaused(true); break;
                case SDL_WINDOWEVENT_RESTORED: app_.SetPaused(false); break;
                default: break;
            }
            continue;
        }
        // The screen may have changed since the last event (a resize, the game itself).
        input_.SetSizes(windowWidth_, windowHeight_, app_.ScreenWidth(), app_.ScreenHeight());
        input_.Translate(event, pending_);
    }
    for (const auto& in : pending_) Input::InjectInput(in);
    // closed_ stays set, so without the QuitRequested test each later frame would log and quit
    // again.
    if (closed_ && !app_.QuitRequested()) {
        EngineLog::Info("Window closed: quitting");
        app_.Quit();
    }
}

void DesktopWindow::Present(const RenderTexture& frame) {
    const auto& sdl = Sdl();
    // The OpenGL driver compiles and keeps what it draws with on first use.
    VELMO_SDL_THIRD_PARTY_ALLOCATIONS;
    // The texture is kept from frame to frame and remade only when the frame's size differs from
    // it.
    if (!texture_ || textureWidth_ != frame.Width() || textureHeight_ != frame.Height()) {
        if (texture_) sdl.SDL_DestroyTexture(texture_);
        // RGBA bytes in memory order, as the renderer's buffers hold them.
        texture_ = sdl.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.Width(), frame.Height());
        if (!texture_) {
            // With the texture null, the next Present tries to make it again.
            textureWidth_ = textureHeight_ = 0;
            EngineLog::Error("Cannot make the window's picture: " + sdlError());
            return;
        }
        // The screen is opaque: its alpha channel is not a blend.
        sdl.SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        textureWidth_ = frame.Width();
        textureHeight_ = frame.Height();
    }
    // The last argument is the length of a row in bytes, four per pixel: 2560 for a frame 640
    // wide. The rows must therefore be packed without padding.
    sdl.SDL_UpdateTexture(texture_, nullptr, frame.Pixels().data(), frame.Width() * 4);
    sdl.SDL_RenderClear(renderer_);
    sdl.SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl.SDL_RenderPresent(renderer_);
}

void DesktopWindow::SetTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    Sdl().SDL_SetWindowTitle(window_, title_.c_str());
}

std::uint32_t DesktopWindow::WindowId() const { return Sdl().SDL_GetWindowID(window_); }

}  // namespace Tech::Velmo::Host::Desktop

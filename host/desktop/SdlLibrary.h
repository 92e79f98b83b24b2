#pragma once
// SDL2, opened on first use (support/LazyLibrary.h): only a run with a window
// or a sound device maps it. Internal to velmo_host (not installed): it needs
// SDL's headers.

#include <SDL.h>

#include "support/LazyLibrary.h"

// What SDL sets up (its D-Bus connection, the OpenGL driver, the sound
// libraries) keeps allocations those libraries never free; a leak check
// names them, not this code, so it does not count them.
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_SDL_LEAK_CHECK_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMO_SDL_LEAK_CHECK_OFF 1
#endif
#endif
#ifdef VELMO_SDL_LEAK_CHECK_OFF
#include <sanitizer/lsan_interface.h>
#define VELMO_SDL_THIRD_PARTY_ALLOCATIONS __lsan::ScopedDisabler velmoSdlLeakCheckOff
#else
#define VELMO_SDL_THIRD_PARTY_ALLOCATIONS
#endif

namespace Tech::Velmo::Host::Desktop {

struct SdlApi {
    Support::LazyLibrary library{VELMO_LIBSDL2_SONAME};
    VELMO_LAZY_FUNCTION(SDL_InitSubSystem);
    VELMO_LAZY_FUNCTION(SDL_QuitSubSystem);
    VELMO_LAZY_FUNCTION(SDL_WasInit);
    VELMO_LAZY_FUNCTION(SDL_Quit);
    VELMO_LAZY_FUNCTION(SDL_GetError);
    VELMO_LAZY_FUNCTION(SDL_SetHint);
    VELMO_LAZY_FUNCTION(SDL_GetCurrentVideoDriver);
    VELMO_LAZY_FUNCTION(SDL_CreateWindow);
    VELMO_LAZY_FUNCTION(SDL_DestroyWindow);
    VELMO_LAZY_FUNCTION(SDL_SetWindowTitle);
    VELMO_LAZY_FUNCTION(SDL_GetWindowSize);
    VELMO_LAZY_FUNCTION(SDL_GetWindowID);
    VELMO_LAZY_FUNCTION(SDL_SetWindowMinimumSize);
    VELMO_LAZY_FUNCTION(SDL_SetWindowMaximumSize);
    VELMO_LAZY_FUNCTION(SDL_CreateRenderer);
    VELMO_LAZY_FUNCTION(SDL_DestroyRenderer);
    VELMO_LAZY_FUNCTION(SDL_GetRendererOutputSize);
    VELMO_LAZY_FUNCTION(SDL_CreateTexture);
    VELMO_LAZY_FUNCTION(SDL_DestroyTexture);
    VELMO_LAZY_FUNCTION(SDL_SetTextureBlendMode);
    VELMO_LAZY_FUNCTION(SDL_UpdateTexture);
    VELMO_LAZY_FUNCTION(SDL_RenderClear);
    VELMO_LAZY_FUNCTION(SDL_RenderCopy);
    VELMO_LAZY_FUNCTION(SDL_RenderPresent);
    VELMO_LAZY_FUNCTION(SDL_RenderReadPixels);
    VELMO_LAZY_FUNCTION(SDL_PollEvent);
    VELMO_LAZY_FUNCTION(SDL_PushEvent);
    VELMO_LAZY_FUNCTION(SDL_OpenAudioDevice);
    VELMO_LAZY_FUNCTION(SDL_CloseAudioDevice);
    VELMO_LAZY_FUNCTION(SDL_PauseAudioDevice);
    VELMO_LAZY_FUNCTION(SDL_QueueAudio);
    VELMO_LAZY_FUNCTION(SDL_GetQueuedAudioSize);
};

// The table; throws Support::LazyLibraryError when SDL2 is not installed.
inline const SdlApi& Sdl() { return Support::LoadOnce<SdlApi>(); }

// Closes `subsystem`; when it was the last one, SDL itself (its D-Bus
// connection, its hints), so nothing of it outlives the window and the sound.
inline void QuitSdlSubSystem(Uint32 subsystem) {
    const auto& sdl = Sdl();
    sdl.SDL_QuitSubSystem(subsystem);
    if (sdl.SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl.SDL_Quit();
}

}  // namespace Tech::Velmo::Host::Desktop

#pragma once
// SDL2, opened on first use (support/LazyLibrary.h): only a run with a window
// or a sound device maps it. Internal to velmo_host (not installed): it needs
// SDL's headers.

#include <SDL.h>

#include "support/LazyLibrary.h"

namespace Tech::Velmo::Host::Desktop {

struct SdlApi {
    Support::LazyLibrary library{VELMO_LIBSDL2_SONAME};
    VELMO_LAZY_FUNCTION(SDL_InitSubSystem);
    VELMO_LAZY_FUNCTION(SDL_QuitSubSystem);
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

}  // namespace Tech::Velmo::Host::Desktop

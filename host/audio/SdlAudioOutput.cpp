/*
 * Feeds signed 16-bit samples to SDL's audio queue. Open takes the library, the audio subsystem
 * and a device in that order, then queues silence and starts playback; the destructor gives the
 * last two back in reverse. Write measures the backlog on each call and either queues the whole
 * block or counts it as dropped.
 */
#include "host/audio/SdlAudioOutput.h"

#include <vector>

#include "host/desktop/SdlLibrary.h"

namespace Tech::Velmo::Host {

using Desktop::Sdl;

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int sampleRate, std::string& error) {
    const Desktop::SdlApi* sdl = nullptr;
    try {
        sdl = &Sdl();
    } catch (const Support::LazyLibraryError& e) {
        error = std::string("sound needs SDL2: ") + e.what();
        return nullptr;
    }
    VELMO_SDL_THIRD_PARTY_ALLOCATIONS;
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio device: ") + sdl->SDL_GetError();
        Desktop::QuitSdlSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = AudioMixer::Channels;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts whatever the device really plays.
    const SDL_AudioDeviceID device = sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = std::string("no audio device: ") + sdl->SDL_GetError();
        Desktop::QuitSdlSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput(device, sampleRate));
    // At 48000 Hz this is 0.05 * 48000 = 2400 frames of zeros, times the channel count.
    const std::vector<std::int16_t> lead(static_cast<std::size_t>(LeadSeconds * sampleRate) * AudioMixer::Channels, 0);
    sdl->SDL_QueueAudio(device, lead.data(), static_cast<Uint32>(lead.size() * sizeof(std::int16_t)));
    // SDL opens a device paused, so playback starts only once the lead is queued.
    sdl->SDL_PauseAudioDevice(device, 0);
    return out;
}

SdlAudioOutput::~SdlAudioOutput() {
    const auto& sdl = Sdl();
    sdl.SDL_CloseAudioDevice(device_);
    Desktop::QuitSdlSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Write(std::span<const std::int16_t> frames) {
    const auto& sdl = Sdl();
    const std::size_t frameBytes = sizeof(std::int16_t) * AudioMixer::Channels;
    // Bytes to seconds: with two channels at 48000 Hz, 48000 queued bytes are 12000 frames, or
    // 0.25 s. That still passes the strict comparison below, so the queue can exceed the limit by
    // up to one block.
    const double queued = static_cast<double>(sdl.SDL_GetQueuedAudioSize(device_)) / frameBytes / sampleRate_;
    if (queued > MaxQueuedSeconds) {
        dropped_ += frames.size() / AudioMixer::Channels;
        return;
    }
    sdl.SDL_QueueAudio(device_, frames.data(), static_cast<Uint32>(frames.size_bytes()));
}

}  // namespace Tech::Velmo::Host

#pragma once
// The mixer's stream played through the desktop's sound device (SDL2, opened
// on first use). The stream is queued on the device from the main thread;
// SDL's own thread plays it. The queue starts with a little silence to ride
// out uneven frames, and drops blocks rather than grow past MaxQueuedSeconds,
// so sound never lags far behind the picture.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/Export.h"
#include "host/audio/AudioMixer.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API SdlAudioOutput : public IAudioSink {
public:
    static constexpr double LeadSeconds = 0.05;
    static constexpr double MaxQueuedSeconds = 0.25;

    // Null with `error` when SDL2 or a sound device is missing.
    static std::unique_ptr<SdlAudioOutput> Open(int sampleRate, std::string& error);
    ~SdlAudioOutput() override;

    void Write(std::span<const std::int16_t> frames) override;
    // Frames dropped because the device was behind.
    std::uint64_t DroppedFrames() const { return dropped_; }

private:
    SdlAudioOutput(std::uint32_t device, int sampleRate) : device_(device), sampleRate_(sampleRate) {}

    std::uint32_t device_;
    int sampleRate_;
    std::uint64_t dropped_ = 0;
};

}  // namespace Tech::Velmo::Host

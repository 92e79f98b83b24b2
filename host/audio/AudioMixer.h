#pragma once
// The mixer: the started audio sources' clips as one stereo stream of 16-bit
// samples at a fixed rate, for a sound device or a WAV file.
//
// The stream's time is the host's real time since start-up, the clock that
// audio sources play on: output frame k is the moment k / SampleRate, and a
// source started at time t plays its clip's frame (k / SampleRate - t) *
// clip rate there (linear interpolation between clip frames; exact where the
// position falls on a frame, as it does for a clip at the output rate or an
// even fraction of it started on a whole output frame). Looping wraps the
// position; a clip that has run out adds nothing.
//
// Gain rule: every voice adds its samples times its volume (0 when muted);
// a mono clip gives the same sample to both sides, a stereo clip its left and
// right, a clip with more channels its first two. The sum is clipped to
// [-1, 1] and written as round(x * 32768), held within the 16-bit range, so a
// lone 16-bit clip at volume 1 comes out bit for bit. At most MaxVoices
// sources sound at once, the earliest started first.
//
// A source stopped during a frame is silent from the previous mix on: the
// application mixes once per frame, at its end. Main thread.

#include <cstdint>
#include <span>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class AudioClip;

// Where the mixed stream goes: interleaved stereo frames (left, right).
class VELMO_HOST_API IAudioSink {
public:
    virtual ~IAudioSink() = default;
    virtual void Write(std::span<const std::int16_t> frames) = 0;
};

class VELMO_HOST_API AudioMixer {
public:
    static constexpr int Channels = 2;
    static constexpr int DefaultSampleRate = 44100;
    static constexpr int MinSampleRate = 8000;
    static constexpr int MaxSampleRate = 192000;
    static constexpr std::size_t MaxVoices = 32;
    // Output frames mixed per block (the sink receives at most this many at once).
    static constexpr std::size_t BlockFrames = 1024;

    // Throws std::invalid_argument for a rate outside MinSampleRate..MaxSampleRate.
    explicit AudioMixer(int sampleRate = DefaultSampleRate);

    int SampleRate() const { return sampleRate_; }
    // Output frames produced (or skipped) so far: the stream's position.
    std::int64_t Position() const { return position_; }
    // The output frame at `seconds` of real time since start-up.
    std::int64_t FrameAt(double seconds) const;

    // Mixes the started sources from Position() up to `realtime` seconds since start-up into `sink`.
    void MixUntil(double realtime, IAudioSink& sink);
    // Moves the position to `realtime` without writing (a device that cannot keep up).
    void SkipTo(double realtime);

    // Clip frame `frame`, channel `channel`, as -1..1 (0 outside the clip or for a clip without samples).
    static float Sample(const AudioClip& clip, std::int64_t frame, int channel);

private:
    void mixBlock(std::size_t frames);

    int sampleRate_;
    std::int64_t position_ = 0;
    bool warnedVoices_ = false;
    std::vector<float> mix_;
    std::vector<std::int16_t> out_;
};

}  // namespace Tech::Velmo::Host

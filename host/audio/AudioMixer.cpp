/*
 * Renders the started sources into stereo blocks and hands them to a sink. MixUntil turns the
 * clock into a target frame and calls mixBlock until position_ gets there; mixBlock sums the
 * voices as floats in mix_, then converts them into out_. Each voice's place in its clip is worked
 * out afresh from its start time and position_, so rounding errors do not build up and skipping
 * ahead needs only a new position_.
 */
#include "host/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/audio/AudioClip.h"
#include "host/audio/AudioSource.h"
#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

namespace {

// Clock values are sums of steps in binary floating point: a position within
// this of a whole frame is that frame.
constexpr double snap = 1e-6;

// Without this, a product such as 440.9999999 would floor to frame 440 instead of 441, and whole
// positions would be interpolated.
double snapped(double v) {
    const double r = std::round(v);
    return std::abs(v - r) < snap ? r : v;
}

std::int32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    // Sign-extend from the sample's width.
    const int shift = 32 - 8 * bytes;
    // A 24-bit 0x800000 moves up by 8 so that its top bit becomes the sign bit, and the shift back
    // gives -8388608.
    return static_cast<std::int32_t>(v << shift) >> shift;
}

}  // namespace

AudioMixer::AudioMixer(int sampleRate) : sampleRate_(sampleRate) {
    if (sampleRate < MinSampleRate || sampleRate > MaxSampleRate)
        throw std::invalid_argument("audio sample rate must be " + std::to_string(MinSampleRate) + " to " + std::to_string(MaxSampleRate) +
                                    " Hz, not " + std::to_string(sampleRate));
    mix_.resize(BlockFrames * Channels);
    out_.resize(BlockFrames * Channels);
}

std::int64_t AudioMixer::FrameAt(double seconds) const {
    // Written as a negation so that NaN also gives frame 0.
    if (!(seconds > 0)) return 0;
    return static_cast<std::int64_t>(std::floor(snapped(seconds * sampleRate_)));
}

float AudioMixer::Sample(const AudioClip& clip, std::int64_t frame, int channel) {
    if (frame < 0 || frame >= clip.Samples() || channel < 0 || channel >= clip.Channels()) return 0;
    const auto data = clip.SampleData();
    const int bytes = clip.BitsPerSample() / 8;
    const std::size_t at = (static_cast<std::size_t>(frame) * clip.Channels() + channel) * bytes;
    // Clips made without sample bytes end here, which is what makes them silent.
    if (bytes < 1 || at + bytes > data.size()) return 0;
    const std::uint8_t* p = data.data() + at;
    switch (clip.BitsPerSample()) {
        case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case 16: return static_cast<float>(littleEndian(p, 2)) / 32768.0f;
        case 24: return static_cast<float>(littleEndian(p, 3)) / 8388608.0f;
        case 32:
            if (clip.IsFloat()) {
                const std::uint32_t bits = static_cast<std::uint32_t>(littleEndian(p, 4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                // A NaN or infinity let through would spoil the sum of all voices for that frame.
                return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
            }
            return static_cast<float>(static_cast<double>(littleEndian(p, 4)) / 2147483648.0);
        case 64: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= std::uint64_t{p[i]} << (8 * i);
            if (!clip.IsFloat()) return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(bits)) / 9223372036854775808.0);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return std::isfinite(d) ? static_cast<float>(std::clamp(d, -1.0, 1.0)) : 0.0f;
        }
        default: return 0;
    }
}

void AudioMixer::mixBlock(std::size_t frames) {
    std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(frames * Channels), 0.0f);
    std::size_t voices = 0;
    for (AudioSource* source : AudioSource::Started()) {
        const auto clip = source->Clip();
        if (!clip || clip->IsDestroyed() || source->IsDestroyed() || clip->Samples() <= 0) continue;
        const std::int64_t length = clip->Samples();
        const double ratio = static_cast<double>(clip->Frequency()) / sampleRate_;
        // The output frame (maybe fractional) where the current pass began.
        const double start = snapped(source->StartedAt() * sampleRate_);
        // Negative when the source starts after the block's first frame; the loop below then skips
        // output frames up to the start.
        const double first = snapped((static_cast<double>(position_) - start) * ratio);
        // A source whose clip ran out stays in the started list until it is stopped or replayed,
        // so it is passed over before it can take a voice.
        if (!source->Loop() && first >= static_cast<double>(length)) continue;  // run out
        if (voices == MaxVoices) {
            if (!warnedVoices_) {
                warnedVoices_ = true;
                EngineLog::Warning("Audio mixer: more than " + std::to_string(MaxVoices) + " sounds at once; the latest started are not heard");
            }
            break;
        }
        // Counted before the gain check, so muted sources use up voices too.
        ++voices;
        const float gain = source->Mute() ? 0.0f : source->Volume();
        if (gain == 0.0f) continue;
        const int right = clip->Channels() > 1 ? 1 : 0;
        for (std::size_t i = 0; i < frames; ++i) {
            // For a clip at half the output rate, ratio is 0.5: three output frames after the
            // start, p is 1.5, midway between clip frames 1 and 2.
            double p = snapped((static_cast<double>(position_ + static_cast<std::int64_t>(i)) - start) * ratio);
            if (p < 0) continue;
            if (source->Loop()) p = std::fmod(p, static_cast<double>(length));
            else if (p >= static_cast<double>(length)) break;
            const auto f0 = static_cast<std::int64_t>(p);
            const float frac = static_cast<float>(p - static_cast<double>(f0));
            // A loop blends its last frame into frame 0; otherwise f1 can equal length, where
            // Sample gives 0.
            const std::int64_t f1 = source->Loop() && f0 + 1 == length ? 0 : f0 + 1;
            float l = Sample(*clip, f0, 0), r = right ? Sample(*clip, f0, right) : l;
            if (frac > 0) {
                const float l1 = Sample(*clip, f1, 0), r1 = right ? Sample(*clip, f1, right) : l1;
                l += (l1 - l) * frac;
                r += (r1 - r) * frac;
            }
            mix_[i * 2] += l * gain;
            mix_[i * 2 + 1] += r * gain;
        }
    }
    for (std::size_t i = 0; i < frames * Channels; ++i) {
        const float v = std::clamp(mix_[i], -1.0f, 1.0f);
        // A sum of 1.0 gives 32768, one more than fits, and is held to 32767.
        out_[i] = static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
    }
}

// A target at or before position_ writes nothing; 2500 frames go out as 1024, 1024 and 452. The
// span points into out_, which the next block overwrites, so a sink has to use or copy the samples
// before Write returns.
void AudioMixer::MixUntil(double realtime, IAudioSink& sink) {
    const std::int64_t target = FrameAt(realtime);
    while (position_ < target) {
        const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(target - position_, BlockFrames));
        mixBlock(frames);
        position_ += static_cast<std::int64_t>(frames);
        sink.Write(std::span<const std::int16_t>(out_.data(), frames * Channels));
    }
}

// The max keeps the position from moving backwards, which would mix the same frames again.
void AudioMixer::SkipTo(double realtime) { position_ = std::max(position_, FrameAt(realtime)); }

}  // namespace Tech::Velmo::Host

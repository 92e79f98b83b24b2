#pragma once
// An audio clip read from a WAV file (RIFF "WAVE": a "fmt " chunk, then a
// "data" chunk; PCM 8/16/24/32-bit or 32/64-bit float). The header gives
// the length that audio players wait for; the mixer reads the samples.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/assets/Asset.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API AudioClip : public Asset {
public:
    static constexpr std::string_view AssetClassName = "AudioClip";

    // A silent clip of `samples` frames (AudioClip.Create). Throws
    // std::invalid_argument for channels or frequency below 1 or negative samples.
    AudioClip(std::string name, int channels, int frequency, std::int64_t samples);
    // Parses the WAV header; throws std::runtime_error naming what is wrong.
    static std::shared_ptr<AudioClip> FromWav(const std::string& name, Bytes wav);

    int Channels() const { return channels_; }
    int Frequency() const { return frequency_; }
    // Sample frames (one sample per channel each).
    std::int64_t Samples() const { return samples_; }
    // Seconds: Samples / Frequency.
    double Length() const { return static_cast<double>(samples_) / frequency_; }
    int BitsPerSample() const { return bitsPerSample_; }
    // IEEE float samples (else signed integers; unsigned at 8 bits).
    bool IsFloat() const { return isFloat_; }
    // The sample bytes of the "data" chunk (empty for a created clip).
    std::span<const std::uint8_t> SampleData() const;

private:
    AudioClip(std::string name, Bytes wav, int channels, int frequency, int bits, bool isFloat, std::size_t dataOffset, std::size_t dataSize);

    int channels_;
    int frequency_;
    std::int64_t samples_;
    int bitsPerSample_ = 16;
    bool isFloat_ = false;
    std::size_t dataOffset_ = 0;
    std::size_t dataSize_ = 0;
};

}  // namespace Tech::Velmo::Host

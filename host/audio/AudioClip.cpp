/*
 * Turns WAV bytes into a clip by walking the chunks once: the format chunk sets how samples are
 * laid out, and the data chunk ends the walk and builds the clip. The clip keeps the whole file
 * and remembers where the samples lie in it, so SampleData hands out a view, not a copy. Malformed
 * input ends in an exception that names the clip.
 */
#include "host/audio/AudioClip.h"

#include <stdexcept>

namespace Tech::Velmo::Host {

namespace {

// Little-endian, with no bounds check: the caller makes sure that at + 3 is inside the buffer.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

[[noreturn]] void bad(const std::string& name, const std::string& why) {
    throw std::runtime_error("malformed WAV " + name + ": " + why);
}

}  // namespace

AudioClip::AudioClip(std::string name, int channels, int frequency, std::int64_t samples)
    : Asset(std::move(name), std::string(AssetClassName), {}), channels_(channels), frequency_(frequency), samples_(samples) {
    if (channels < 1 || frequency < 1 || samples < 0) throw std::invalid_argument("AudioClip needs channels and frequency above 0");
}

// Checks nothing itself: FromWav has to rule out zero channels and fewer than 8 bits, which would
// divide by zero here. dataSize counts bytes, so 8 bytes of 16-bit stereo give 8 / (2 * 2) = 2
// frames.
AudioClip::AudioClip(std::string name, Bytes wav, int channels, int frequency, int bits, bool isFloat, std::size_t dataOffset,
                     std::size_t dataSize)
    : Asset(std::move(name), std::string(AssetClassName), std::move(wav)), channels_(channels), frequency_(frequency),
      samples_(static_cast<std::int64_t>(dataSize / (static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8)))),
      bitsPerSample_(bits), isFloat_(isFloat), dataOffset_(dataOffset), dataSize_(dataSize) {}

std::span<const std::uint8_t> AudioClip::SampleData() const {
    // A clip made without WAV bytes has offset and size 0 and gets an empty span, as does a
    // destroyed one.
    if (IsDestroyed() || Data().size() < dataOffset_ + dataSize_) return {};
    return std::span<const std::uint8_t>(Data()).subspan(dataOffset_, dataSize_);
}

std::shared_ptr<AudioClip> AudioClip::FromWav(const std::string& name, Bytes wav) {
    if (wav.size() < 12) bad(name, "shorter than a RIFF header (" + std::to_string(wav.size()) + " bytes)");
    if (std::string_view(reinterpret_cast<const char*>(wav.data()), 4) != "RIFF") bad(name, "no RIFF signature");
    if (std::string_view(reinterpret_cast<const char*>(wav.data()) + 8, 4) != "WAVE") bad(name, "not a WAVE file");
    int channels = 0, frequency = 0, bits = 0, format = 0;
    std::size_t blockAlign = 0;
    bool haveFmt = false;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        std::string_view id(reinterpret_cast<const char*>(wav.data()) + at, 4);
        const std::uint64_t size = u32(wav, at + 4);
        const std::size_t body = at + 8;
        const std::size_t left = wav.size() - body;
        if (id == "fmt ") {
            if (size < 16 || size > left) bad(name, "\"fmt \" chunk of " + std::to_string(size) + " bytes");
            format = u16(wav, body);
            channels = u16(wav, body + 2);
            // Capped because a rate above INT32_MAX would not fit the int.
            frequency = static_cast<int>(std::min<std::uint32_t>(u32(wav, body + 4), INT32_MAX));
            blockAlign = u16(wav, body + 12);
            bits = u16(wav, body + 14);
            // The sub-format is read from bytes 24 and 25 of the chunk, hence the size of at least
            // 26.
            if (format == 0xFFFE && size >= 26) format = u16(wav, body + 24);  // WAVE_FORMAT_EXTENSIBLE: the sub-format
            if (format != 1 && format != 3) bad(name, "unsupported sample format " + std::to_string(format));
            if (channels < 1) bad(name, "no channels");
            if (frequency < 1) bad(name, "sample rate 0");
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64) bad(name, std::to_string(bits) + " bits per sample");
            if (format == 3 && bits != 32 && bits != 64) bad(name, "float samples of " + std::to_string(bits) + " bits");
            // The frame arithmetic relies on this match: 2 channels of 16 bits need 4. It also
            // keeps blockAlign above 0 for the remainder taken below.
            if (blockAlign != static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8))
                bad(name, "block align " + std::to_string(blockAlign) + " does not match " + std::to_string(channels) + " channels of " +
                              std::to_string(bits) + " bits");
            haveFmt = true;
        } else if (id == "data") {
            if (!haveFmt) bad(name, "\"data\" chunk before the \"fmt \" chunk");
            if (size > left)
                bad(name, "\"data\" chunk claims " + std::to_string(size) + " bytes, " + std::to_string(left) + " present");
            // Bytes of an incomplete last frame are dropped: 10 bytes at block align 4 become 8.
            // Chunks after this one are not read.
            return std::shared_ptr<AudioClip>(
                new AudioClip(name, std::move(wav), channels, frequency, bits, format == 3, body, static_cast<std::size_t>(size - size % blockAlign)));
        } else if (size > left) {
            bad(name, "chunk \"" + std::string(id) + "\" claims " + std::to_string(size) + " bytes, " + std::to_string(left) + " present");
        }
        // A chunk of 5 bytes advances by 6. The result may pass the end by one, which the loop
        // condition catches.
        at = body + static_cast<std::size_t>(size) + (size & 1);  // chunks are padded to even sizes
    }
    bad(name, haveFmt ? "no \"data\" chunk" : "no \"fmt \" chunk");
}

}  // namespace Tech::Velmo::Host

// WAV files from outside: the raw input, and the input laid over a valid header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/AudioClip.h"
#include "host/audio/AudioMixer.h"

namespace {

// Builds a 76-byte file: a 44-byte header and 32 bytes of silence.
std::vector<std::uint8_t> validWav() {
    std::vector<std::uint8_t> b;
    // Writes the low n bytes of v, lowest first, as RIFF wants: put(8000, 4) gives 40 1F 00 00.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
    };
    // The sizes depend on each other: 36 + 32 is the file without its first 8 bytes, 32000 is 8000
    // frames of 4 bytes, and 4 is two 16-bit channels.
    tag("RIFF"), put(36 + 32, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(2, 2), put(8000, 4), put(32000, 4), put(4, 2),
        put(16, 2), tag("data"), put(32, 4);
    b.resize(b.size() + 32, 0);
    return b;
}

void parse(std::vector<std::uint8_t> bytes) {
    try {
        auto clip = Tech::Velmo::Host::AudioClip::FromWav("fuzz", std::move(bytes));
        (void)clip->Length();
        (void)clip->SampleData();
        // What the mixer reads of it: every sample of the first frames, and past the end.
        float sum = 0;
        for (std::int64_t f = 0; f < 64; ++f)
            for (int c = 0; c < 3; ++c) sum += Tech::Velmo::Host::AudioMixer::Sample(*clip, f, c);
        sum += Tech::Velmo::Host::AudioMixer::Sample(*clip, clip->Samples(), 0);
        if (!(sum >= -200 && sum <= 200)) __builtin_trap();  // every sample is within -1..1
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = validWav();
    parse(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::uint8_t> over = base;
    // Starts after the 12 bytes of RIFF, size and WAVE, which stay intact. The first 64 input
    // bytes are XORed in, so a zero keeps the old byte; later ones lengthen the file.
    for (std::size_t i = 0; i < size; ++i) {
        if (12 + i < over.size()) over[12 + i] ^= data[i];
        else over.push_back(data[i]);
    }
    parse(std::move(over));
    return 0;
}

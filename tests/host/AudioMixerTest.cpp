// The mixer: started sources' clips as one stereo stream, by its gain rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/audio/AudioClip.h"
#include "host/audio/AudioMixer.h"
#include "host/audio/AudioSource.h"
#include "host/audio/WavFileWriter.h"
#include "host/scene/SceneNode.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, as WAV wants its numbers: 8000 in 4 bytes becomes 40
// 1F 00 00 in hex.
void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A WAV of `data` (already in the sample format).
Bytes wav(int format, int channels, int rate, int bits, const Bytes& data) {
    Bytes b;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
    };
    // Bytes per frame over all channels: 4 for 16-bit stereo. The byte rate and the block align
    // field below both depend on it.
    const int block = channels * bits / 8;
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put(b, 36 + data.size(), 4);
    tag("WAVE");
    tag("fmt ");
    put(b, 16, 4);
    put(b, static_cast<std::uint64_t>(format), 2);
    put(b, static_cast<std::uint64_t>(channels), 2);
    put(b, static_cast<std::uint64_t>(rate), 4);
    put(b, static_cast<std::uint64_t>(rate * block), 4);
    put(b, static_cast<std::uint64_t>(block), 2);
    put(b, static_cast<std::uint64_t>(bits), 2);
    tag("data");
    put(b, data.size(), 4);
    for (auto byte : data) b.push_back(byte);
    return b;
}

// Samples of a clip with several channels are given interleaved, so four values with two channels
// make two frames. The cast to unsigned keeps the bit pattern of negative samples: -1 is written
// as FF FF.
std::shared_ptr<AudioClip> pcm16(const std::vector<std::int16_t>& samples, int rate, int channels = 1) {
    Bytes data;
    for (auto s : samples) put(data, static_cast<std::uint16_t>(s), 2);
    return AudioClip::FromWav("clip", wav(1, channels, rate, 16, data));
}

// Collects the mixer's output as one stream of interleaved pairs, left first, so frame f sits at
// 2f and 2f + 1. at() throws on a frame that was never written, which turns a stream that is too
// short into a test failure. The count of writes shows how the stream was cut up.
struct Capture : IAudioSink {
    std::vector<std::int16_t> samples;
    std::size_t writes = 0;
    void Write(std::span<const std::int16_t> frames) override {
        samples.insert(samples.end(), frames.begin(), frames.end());
        ++writes;
    }
    std::int16_t Left(std::size_t frame) const { return samples.at(frame * 2); }
    std::int16_t Right(std::size_t frame) const { return samples.at(frame * 2 + 1); }
};

// Gives each source a node of its own, so one can be stopped or destroyed without touching the
// rest. The nodes are declared after the host and so are destroyed before it, while the
// application they belong to still exists.
class AudioMixerTest : public ::testing::Test {
protected:
    std::shared_ptr<AudioSource> Source(std::shared_ptr<AudioClip> clip, float volume = 1, bool loop = false) {
        auto node = SceneNode::Create("Speaker" + std::to_string(nodes.size()));
        nodes.push_back(node);
        auto source = node->AddComponent<AudioSource>();
        source->SetClip(std::move(clip));
        source->SetVolume(volume);
        source->SetLoop(loop);
        return source;
    }
    double Now() const { return host.app->RealtimeSinceStartup(); }

    velmo::test::HostApp host;
    std::vector<std::shared_ptr<SceneNode>> nodes;
};

}  // namespace

// A 16-bit clip at the output rate, started 40 frames in, comes out unchanged
// on both sides, with silence before and after it.
TEST_F(AudioMixerTest, ALoneClipAtTheOutputRateComesOutBitForBit) {
    std::vector<std::int16_t> clip;
    // Rises from -32768 in steps of 655 to 32077, nearly the whole 16-bit range; the next line
    // adds the highest value. A gain or rounding that is slightly off would change some of them.
    for (int i = 0; i < 100; ++i) clip.push_back(static_cast<std::int16_t>(i * 655 - 32768));
    clip[50] = 32767;
    auto source = Source(pcm16(clip, 8000));
    AudioMixer mixer(8000);
    Capture out;
    // 0.005 s at 8000 Hz is 40 frames, mixed before Play and therefore silent. The 0.045 s after
    // Play add 360, making 400 in all, with the 100-frame clip in frames 40 to 139.
    host.clock->Advance(0.005);
    mixer.MixUntil(Now(), out);
    source->Play();
    host.clock->Advance(0.045);
    mixer.MixUntil(Now(), out);
    ASSERT_EQ(out.samples.size(), 400u * 2);
    for (std::size_t f = 0; f < 400; ++f) {
        const std::int16_t want = f >= 40 && f < 140 ? clip[f - 40] : 0;
        ASSERT_EQ(out.Left(f), want) << "frame " << f;
        ASSERT_EQ(out.Right(f), want) << "frame " << f;
    }
}

// A clip at half the output rate: every other frame is the clip's own sample,
// the frames between are the midpoints.
TEST_F(AudioMixerTest, AClipAtHalfTheRateIsInterpolatedBetweenItsSamples) {
    const std::vector<std::int16_t> clip = {0, 1000, -1000, 20000, -20000, 5};
    auto source = Source(pcm16(clip, 4000));
    source->Play();
    AudioMixer mixer(8000);
    Capture out;
    host.clock->Advance(0.01);
    mixer.MixUntil(Now(), out);
    for (std::size_t k = 0; k < clip.size(); ++k) {
        EXPECT_EQ(out.Left(2 * k), clip[k]) << k;
        if (k + 1 < clip.size()) {
            // The frame between 0 and 1000 should be about 500, and the one between 1000 and -1000
            // about 0. The tolerance of 1 leaves room for rounding.
            EXPECT_NEAR(out.Left(2 * k + 1), (clip[k] + clip[k + 1]) / 2.0, 1.0) << k;
        }
    }
    // The last sample sits on frame 10, so frame 14 is clear of the clip and of any blend with its
    // end.
    EXPECT_EQ(out.Left(2 * clip.size() + 2), 0);
}

// Mixing once per frame, in uneven steps, gives the same stream as one mix.
TEST_F(AudioMixerTest, TheStreamDoesNotDependOnHowOftenItIsMixed) {
    std::vector<std::int16_t> clip;
    for (int i = 0; i < 3000; ++i) clip.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(i * 0.05))));
    auto a = Source(pcm16(clip, 11025), 0.7f);
    auto b = Source(pcm16(clip, 22050), 0.4f, true);
    a->Play();
    // At 44100 Hz this is 573.3 frames, so the second source starts between two output frames, and
    // both mixers must place it alike.
    host.clock->Advance(0.013);
    b->Play();
    AudioMixer once(44100), often(44100);
    Capture whole, parts;
    // The steps are not whole numbers of frames; 0.0167 s is 736.47. Rounding each step by itself
    // would let the two streams drift apart, so the position has to follow from the absolute time.
    for (double step : {0.0167, 0.02, 0.001, 0.05, 0.0333, 0.1}) {
        host.clock->Advance(step);
        often.MixUntil(Now(), parts);
    }
    // The second mixer covers the whole span in one call, from the start of the stream, and still
    // has to match every sample.
    once.MixUntil(Now(), whole);
    EXPECT_EQ(whole.samples, parts.samples);
    EXPECT_GT(parts.writes, whole.writes);
    EXPECT_EQ(once.Position(), once.FrameAt(Now()));
}

// The gain rule: volume times sample, summed over voices, clipped, muted voices silent.
TEST_F(AudioMixerTest, VoicesAddAtTheirVolumeAndTheSumIsClipped) {
    struct Voice {
        std::int16_t sample;
        float volume;
        bool mute;
    };
    // Two voices of 16384 at half volume add up to 16384 again. 30000 twice is 60000 and must stop
    // at 32767, since wrapping would give a loud negative value. A muted voice adds nothing but
    // does not silence the others.
    struct Case {
        std::vector<Voice> voices;
        std::int16_t want;
    } cases[] = {
        {{{16384, 0.5f, false}, {16384, 0.5f, false}}, 16384},
        {{{20000, 0.25f, false}}, 5000},
        {{{30000, 1, false}, {30000, 1, false}}, 32767},
        {{{-30000, 1, false}, {-30000, 1, false}}, -32768},
        {{{12000, 1, true}, {-3000, 1, false}}, -3000},
        {{{10000, 1, false}, {-10000, 1, false}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<AudioSource>> sources;
        for (const auto& v : c.voices) {
            auto s = Source(pcm16(std::vector<std::int16_t>(64, v.sample), 8000), v.volume);
            s->SetMute(v.mute);
            s->Play();
            sources.push_back(s);
        }
        AudioMixer mixer(8000);
        // The clock keeps running from case to case while the mixer is new. Without the skip it
        // would start at frame 0 and first write all the time already gone by; with it, 0.002 s
        // gives 16 frames, the 32 values expected below.
        mixer.SkipTo(Now());
        Capture out;
        host.clock->Advance(0.002);
        mixer.MixUntil(Now(), out);
        ASSERT_EQ(out.samples.size(), 32u);
        for (auto s : out.samples) ASSERT_EQ(s, c.want) << "case with " << c.voices.size() << " voices, first " << c.voices[0].sample;
        // The clips last 8 ms and a case takes 2 ms, so a source left running would still sound in
        // the next case.
        for (auto& s : sources) s->Stop();
    }
}

TEST_F(AudioMixerTest, ALoopWrapsAndAStoppedSourceIsSilentFromTheNextMix) {
    const std::vector<std::int16_t> clip = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    auto source = Source(pcm16(clip, 8000), 1, true);
    source->Play();
    AudioMixer mixer(8000);
    Capture out;
    // 35 frames are three and a half passes of the 10-sample loop. Without the Stop below, frame
    // 35 would carry on with 600.
    host.clock->Advance(35.0 / 8000);
    mixer.MixUntil(Now(), out);
    for (std::size_t f = 0; f < 35; ++f) ASSERT_EQ(out.Left(f), clip[f % clip.size()]) << f;
    source->Stop();
    host.clock->Advance(10.0 / 8000);
    mixer.MixUntil(Now(), out);
    for (std::size_t f = 35; f < 45; ++f) EXPECT_EQ(out.Left(f), 0) << f;
    // A destroyed source is no voice either.
    source->Play();
    SceneNode::Destroy(nodes[0]);
    host.app->RunFrame();
    EXPECT_TRUE(AudioSource::Started().empty());
}

TEST_F(AudioMixerTest, AStereoClipKeepsItsSides) {
    auto source = Source(pcm16({1000, -1000, 2000, -2000}, 8000, 2));
    source->Play();
    AudioMixer mixer(8000);
    Capture out;
    host.clock->Advance(4.0 / 8000);
    mixer.MixUntil(Now(), out);
    // The first two frames hold the clip, left and right kept apart, and the other two are silence
    // after its end.
    EXPECT_EQ(out.samples, (std::vector<std::int16_t>{1000, -1000, 2000, -2000, 0, 0, 0, 0}));
}

TEST_F(AudioMixerTest, OnlyMaxVoicesSoundAtOnceTheEarliestFirst) {
    std::vector<std::shared_ptr<AudioSource>> sources;
    // The comparison includes MaxVoices, so this starts one source more than can be heard.
    for (std::size_t i = 0; i <= AudioMixer::MaxVoices; ++i) {
        sources.push_back(Source(pcm16(std::vector<std::int16_t>(64, 100), 8000)));
        sources.back()->Play();
    }
    AudioMixer mixer(8000);
    Capture out;
    host.clock->Advance(0.001);
    mixer.MixUntil(Now(), out);
    // The extra source is also there during this second mix, yet the warning is expected once, not
    // once per mix.
    host.clock->Advance(0.001);
    mixer.MixUntil(Now(), out);
    EXPECT_EQ(out.Left(0), static_cast<std::int16_t>(100 * AudioMixer::MaxVoices));
    EXPECT_EQ(host.engineLog->Count("more than 32 sounds at once"), 1u);
    // When the first ends, the last is heard instead.
    sources.front()->Stop();
    host.clock->Advance(0.001);
    mixer.MixUntil(Now(), out);
    // Frame 16 is the first one after the Stop. The sum is the full 3200 again because the waiting
    // source took the free place; otherwise it would be 3100.
    EXPECT_EQ(out.Left(16), static_cast<std::int16_t>(100 * AudioMixer::MaxVoices));
}

// Format 1 is integer PCM and 3 is IEEE float. 8-bit samples are unsigned around 128, so 255 gives
// 127 / 128 and not 1. The 24-bit bytes 00 00 C0 are a negative number, -4194304 / 8388608. Floats
// may hold anything: 10 is limited to 1, and NaN becomes 0 so that it cannot spread through the
// sum.
TEST(AudioMixerSampleTest, EverySampleFormatReadsAsMinusOneToOne) {
    struct Case {
        const char* what;
        int format, bits;
        Bytes data;
        float want;
    } cases[] = {
        {"8-bit low", 1, 8, {0}, -1.0f},
        {"8-bit middle", 1, 8, {128}, 0.0f},
        {"8-bit high", 1, 8, {255}, 127.0f / 128},
        {"16-bit negative", 1, 16, {0x00, 0x80}, -1.0f},
        {"24-bit", 1, 24, {0x00, 0x00, 0xC0}, -0.5f},
        {"32-bit int", 1, 32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {"32-bit float", 3, 32, {0x00, 0x00, 0x00, 0x3F}, 0.5f},
        {"32-bit float out of range", 3, 32, {0x00, 0x00, 0x20, 0x41}, 1.0f},
        {"32-bit float NaN", 3, 32, {0x00, 0x00, 0xC0, 0x7F}, 0.0f},
        {"64-bit float", 3, 64, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, -0.25f},
    };
    for (const auto& c : cases) {
        auto clip = AudioClip::FromWav(c.what, wav(c.format, 1, 8000, c.bits, c.data));
        EXPECT_FLOAT_EQ(AudioMixer::Sample(*clip, 0, 0), c.want) << c.what;
        // Reads beyond the last frame or channel give silence instead of an error.
        EXPECT_EQ(AudioMixer::Sample(*clip, 1, 0), 0.0f) << c.what << ": past the end";
        EXPECT_EQ(AudioMixer::Sample(*clip, 0, 1), 0.0f) << c.what << ": no such channel";
    }
    AudioClip created("silent", 1, 8000, 100);
    // This clip has 100 frames by its numbers but no sample bytes, so even a frame within its
    // length reads as silence.
    EXPECT_EQ(AudioMixer::Sample(created, 5, 0), 0.0f);
    EXPECT_THROW(AudioMixer(100), std::invalid_argument);
    EXPECT_THROW(AudioMixer(AudioMixer::MaxSampleRate + 1), std::invalid_argument);
}

TEST(WavFileWriterTest, TheFileAppearsWholeWhenFinished) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("velmo_wav_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "out.wav";
    std::string error;
    auto w = WavFileWriter::Create(file.string(), 22050, error);
    ASSERT_TRUE(w) << error;
    // Six values are three stereo frames. 258 is 0x0102, whose two bytes differ, so swapped bytes
    // would not go unnoticed.
    const std::vector<std::int16_t> frames = {1, -1, 32767, -32768, 258, -258};
    w->Write(frames);
    w->Write(frames);
    // Until Finish, the samples sit in a .part file beside the target, so nobody can open a
    // half-written out.wav under its final name.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir / "out.wav.part"));
    ASSERT_TRUE(w->Finish(error)) << error;
    EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two writes of three frames at 4 bytes each make 24 bytes after the 44-byte header.
    ASSERT_EQ(bytes.size(), 44u + 24);
    auto clip = AudioClip::FromWav("out", bytes);
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->Frequency(), 22050);
    EXPECT_EQ(clip->Samples(), 6);
    EXPECT_EQ(clip->BitsPerSample(), 16);
    EXPECT_FLOAT_EQ(AudioMixer::Sample(*clip, 1, 1), -1.0f);
    // Frame 5 is the last frame of the second write, which shows that it was appended to the first
    // and did not replace it.
    EXPECT_FLOAT_EQ(AudioMixer::Sample(*clip, 5, 0), 258.0f / 32768);

    // Given up without Finish: nothing is left behind.
    auto dropped = WavFileWriter::Create((dir / "dropped.wav").string(), 8000, error);
    ASSERT_TRUE(dropped);
    dropped->Write(frames);
    // Letting go of the writer is what removes the .part file; no explicit cancel is needed.
    dropped.reset();
    EXPECT_FALSE(fs::exists(dir / "dropped.wav.part"));
    EXPECT_FALSE(fs::exists(dir / "dropped.wav"));

    // Missing parent directories are not created. The caller gets null and the reason in error.
    EXPECT_FALSE(WavFileWriter::Create((dir / "no" / "such" / "x.wav").string(), 8000, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    fs::remove_all(dir);
}

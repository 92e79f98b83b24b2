#pragma once
// The mixer's stream written to a WAV file (16-bit PCM stereo). The samples
// go to FILE.part as they come; Finish writes the header's sizes and renames
// it over FILE, so FILE is never a half-written sound. A WAV file holds at
// most 4 GiB: samples past that are dropped with one warning.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "host/Export.h"
#include "host/audio/AudioMixer.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API WavFileWriter : public IAudioSink {
public:
    static constexpr std::uint64_t MaxDataBytes = 0xFFFFFFFFull - 36;

    // Null with `error` when FILE.part cannot be created.
    static std::unique_ptr<WavFileWriter> Create(const std::string& path, int sampleRate, std::string& error);
    // Without Finish, the partial file is removed.
    ~WavFileWriter() override;

    void Write(std::span<const std::int16_t> frames) override;
    // Sizes into the header, then FILE.part becomes FILE. False with `error` when a write failed.
    bool Finish(std::string& error);
    std::uint64_t FramesWritten() const { return dataBytes_ / (2 * AudioMixer::Channels); }

private:
    WavFileWriter(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

    std::string path_;
    std::FILE* file_;
    int sampleRate_ = AudioMixer::DefaultSampleRate;
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
    bool full_ = false;
};

}  // namespace Tech::Velmo::Host

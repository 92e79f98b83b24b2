/*
 * Streams PCM samples behind a 44-byte header whose sizes are unknown until the end. Create writes
 * the header with a zero length, Write appends samples and counts their bytes, and Finish seeks
 * back to write the header again with that count. A failed write is remembered and makes Finish
 * fail, while reaching the size limit only stops further appending, so such a file can still be
 * finished.
 */
#include "host/audio/WavFileWriter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

namespace {

// Stores the low `bytes` bytes of v, least significant first. Shifting makes the result
// independent of the machine's byte order: 0x1234 in 2 bytes becomes 34 12.
void put(std::uint8_t* at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, 44> header(int sampleRate, std::uint32_t dataBytes) {
    std::array<std::uint8_t, 44> h{};
    const int blockAlign = 2 * AudioMixer::Channels;
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples. MaxDataBytes
    // is 36 below the 32-bit maximum so that this sum cannot wrap.
    put(h.data() + 4, 36 + dataBytes, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put(h.data() + 16, 16, 4);
    put(h.data() + 20, 1, 2);  // PCM
    put(h.data() + 22, AudioMixer::Channels, 2);
    put(h.data() + 24, static_cast<std::uint32_t>(sampleRate), 4);
    put(h.data() + 28, static_cast<std::uint32_t>(sampleRate * blockAlign), 4);
    put(h.data() + 32, static_cast<std::uint32_t>(blockAlign), 2);
    put(h.data() + 34, 16, 2);
    std::memcpy(h.data() + 36, "data", 4);
    put(h.data() + 40, dataBytes, 4);
    return h;
}

}  // namespace

std::unique_ptr<WavFileWriter> WavFileWriter::Create(const std::string& path, int sampleRate, std::string& error) {
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        error = "cannot create " + part + ": " + std::strerror(errno);
        return nullptr;
    }
    // From here the writer owns the file. A failed header write is not reported now: it sets
    // failed_, which turns Write into a no-op and surfaces in Finish.
    std::unique_ptr<WavFileWriter> w(new WavFileWriter(path, f));
    // The sizes are written again by Finish.
    const auto h = header(sampleRate, 0);
    if (std::fwrite(h.data(), 1, h.size(), f) != h.size()) w->failed_ = true;
    w->sampleRate_ = sampleRate;
    return w;
}

WavFileWriter::~WavFileWriter() {
    // Finish clears file_ whatever its outcome, so nothing is closed or removed a second time.
    if (!file_) return;
    std::fclose(file_);
    std::error_code ec;
    std::filesystem::remove(path_ + ".part", ec);
}

void WavFileWriter::Write(std::span<const std::int16_t> frames) {
    if (!file_ || failed_ || full_) return;
    std::uint64_t bytes = frames.size() * 2;
    if (dataBytes_ + bytes > MaxDataBytes) {
        full_ = true;
        EngineLog::Warning("Audio file " + path_ + " reached the WAV size limit of 4 GiB; later sound is not written");
        // Keeps only the whole frames that still fit, so the data never ends between channels:
        // with 4-byte frames and 10 bytes left, 8 are written. full_ blocks later calls, not the
        // rest of this one.
        bytes = (MaxDataBytes - dataBytes_) / (2 * AudioMixer::Channels) * (2 * AudioMixer::Channels);
    }
    // Little-endian on disk whatever the machine.
    std::uint8_t buf[AudioMixer::BlockFrames * AudioMixer::Channels * 2];
    std::size_t done = 0;
    const std::size_t samples = static_cast<std::size_t>(bytes / 2);
    while (done < samples) {
        // Counted in samples, two bytes each, so a span of any length goes through the fixed
        // buffer in pieces.
        const std::size_t n = std::min(samples - done, sizeof buf / 2);
        for (std::size_t i = 0; i < n; ++i) put(buf + 2 * i, static_cast<std::uint16_t>(frames[done + i]), 2);
        if (std::fwrite(buf, 1, n * 2, file_) != n * 2) {
            failed_ = true;
            return;
        }
        done += n;
    }
    dataBytes_ += bytes;
}

bool WavFileWriter::Finish(std::string& error) {
    if (!file_) {
        error = "already finished";
        return false;
    }
    const auto h = header(sampleRate_, static_cast<std::uint32_t>(dataBytes_));
    bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    // The call stands before `&& ok` here and below, so the file is flushed and closed even after
    // an earlier failure.
    ok = std::fflush(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    const std::string part = path_ + ".part";
    std::error_code ec;
    if (!ok) {
        error = "cannot write " + part + ": " + std::strerror(errno);
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::rename(part, path_, ec);
    if (ec) {
        // The message is built first because remove overwrites ec.
        error = "cannot rename " + part + " to " + path_ + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    return true;
}

}  // namespace Tech::Velmo::Host

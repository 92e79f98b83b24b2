#pragma once
// A growable in-memory byte stream with one shared read/write position.
// Writing past the end extends the stream (a gap is zero-filled).

#include <cstdint>
#include <span>
#include <vector>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

class VELMO_LITE_API NewByteBuffer {
public:
    NewByteBuffer() = default;
    explicit NewByteBuffer(const Bytes& content) : stream(content) {}

    void WriteByte(std::uint8_t value);
    void Write(const std::uint8_t* buffer, std::int64_t offset, std::int64_t count);
    void Write(std::span<const std::uint8_t> bytes) {
        Write(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()));
    }
    // The next byte 0-255, or -1 at the end.
    std::int32_t ReadByte();
    // Copies up to `count` bytes into buffer[offset ..]; returns how many were read.
    std::int32_t Read(std::uint8_t* buffer, std::int64_t offset, std::int32_t count);
    Bytes ToArray() const { return stream; }
    // origin 0: from the start, 1: from the position, 2: from the end. A target
    // before the start is rejected (logged) and the position stays.
    std::int64_t Seek(std::int64_t offset, std::int32_t origin);

    std::int64_t Position() const { return position; }
    void Position(std::int64_t value);
    std::int64_t Length() const { return static_cast<std::int64_t>(stream.size()); }
    void Clear();
    // Cuts `count` bytes out after the position; nothing when fewer remain.
    void Remove(std::int64_t count);

    // The content without a copy.
    const Bytes& GetBuffer() const { return stream; }

private:
    Bytes stream;
    std::int64_t position = 0;
};

}  // namespace Tech::Velmo::Data

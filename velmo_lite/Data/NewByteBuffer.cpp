/*
 * Stores bytes in one growable vector and moves a single position through it for both reading and
 * writing. The position may lie beyond the end: reads then report the end, while the next write
 * fills the gap with zeros. It is never negative, which the casts to unsigned types rely on.
 */
#include "velmo_lite/Data/NewByteBuffer.h"

#include <algorithm>
#include <cstring>

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Data {

using Logger::Log;

void NewByteBuffer::WriteByte(std::uint8_t value) {
    const auto at = static_cast<std::size_t>(position);
    if (at >= stream.size()) stream.resize(at + 1, 0);
    stream[at] = value;
    ++position;
}

void NewByteBuffer::Write(const std::uint8_t* buffer, std::int64_t offset, std::int64_t count) {
    // A zero count returns before the resize, so an empty write past the end does not extend the
    // stream.
    if (count <= 0 || buffer == nullptr || offset < 0) return;
    const auto at = static_cast<std::size_t>(position);
    const auto n = static_cast<std::size_t>(count);
    if (at + n > stream.size()) stream.resize(at + n, 0);
    std::memcpy(stream.data() + at, buffer + offset, n);
    position += count;
}

std::int32_t NewByteBuffer::ReadByte() {
    if (position >= Length()) return -1;
    return stream[static_cast<std::size_t>(position++)];
}

std::int32_t NewByteBuffer::Read(std::uint8_t* buffer, std::int64_t offset, std::int32_t count) {
    if (buffer == nullptr || count <= 0 || offset < 0 || position >= Length()) return 0;
    // With 10 bytes stored and the position at 8, a request for 5 gives n = 2. The minimum is
    // taken in 64 bits before narrowing.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, Length() - position));
    std::memcpy(buffer + offset, stream.data() + position, static_cast<std::size_t>(n));
    position += n;
    return n;
}

std::int64_t NewByteBuffer::Seek(std::int64_t offset, std::int32_t origin) {
    std::int64_t base = 0;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = position; break;
        case 2: base = Length(); break;
        default:
            Log::Error("Bad seek origin : {0}", origin);
            return position;
    }
    if (base + offset < 0) {
        Log::Error("Seek before the start : {0}", base + offset);
        return position;
    }
    position = base + offset;
    return position;
}

void NewByteBuffer::Position(std::int64_t value) {
    if (value < 0) {
        Log::Error("Bad position : {0}", value);
        return;
    }
    position = value;
}

void NewByteBuffer::Clear() {
    stream.clear();
    position = 0;
}

void NewByteBuffer::Remove(std::int64_t count) {
    // The difference is negative when the position is past the end, so that case returns here too.
    // The position itself stays and then points at the byte that followed the cut.
    if (count <= 0 || Length() - position < count) return;
    const auto at = static_cast<std::ptrdiff_t>(position);
    stream.erase(stream.begin() + at, stream.begin() + at + static_cast<std::ptrdiff_t>(count));
}

}  // namespace Tech::Velmo::Data

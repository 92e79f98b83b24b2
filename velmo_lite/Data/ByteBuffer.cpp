#include "velmo_lite/Data/ByteBuffer.h"

#include <cstring>
#include <memory>

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Data {

using Logger::Log;

namespace {

// An array of `n` bytes that starts with `keep` bytes from `from`. Only a
// change of capacity makes one, so its zeroing is rare.
Bytes freshArray(std::size_t n, const std::uint8_t* from, std::size_t keep) {
    Bytes out(n);
    if (keep > 0) std::memcpy(out.data(), from, keep);
    return out;
}

}  // namespace

ByteBuffer::ByteBuffer() : buffer(MIN_CAPACITY, 0) {}

ByteBuffer::ByteBuffer(const Bytes& data) : ByteBuffer() { Write(data); }

void ByteBuffer::Write(const std::uint8_t* data, std::int64_t dataLength, std::int32_t pos, std::int32_t length) {
    if (data == nullptr) {
        Log::Error("Data is null");
        return;
    }
    if (pos < 0 || pos >= dataLength || length < 0 || static_cast<std::int64_t>(pos) + length > dataLength) {
        Log::Error("Bad pos or length, data:{0} pos:{1} length:{2}", dataLength, pos, length);
        return;
    }
    if (!expand(static_cast<std::int64_t>(size) + length)) return;
    if (static_cast<std::int64_t>(start) + size + length > Capacity()) compact();
    std::memcpy(buffer.data() + start + size, data + pos, static_cast<std::size_t>(length));
    size += length;
}

void ByteBuffer::Write(const Bytes& data, std::int32_t pos, std::int32_t length) {
    // A vector is never absent, even when empty.
    static const std::uint8_t none = 0;
    // data() of an empty vector may be null, which would be logged as absent data instead of a bad
    // range.
    Write(data.empty() ? &none : data.data(), static_cast<std::int64_t>(data.size()), pos, length);
}

void ByteBuffer::Write(const Bytes& data) { Write(data, 0, static_cast<std::int32_t>(data.size())); }

void ByteBuffer::Write(std::span<const std::uint8_t> data) {
    static const std::uint8_t none = 0;
    Write(data.empty() ? &none : data.data(), static_cast<std::int64_t>(data.size()), 0,
          static_cast<std::int32_t>(data.size()));
}

bool ByteBuffer::expand(std::int64_t needSize) {
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    if (capacity >= needSize) return true;
    if (needSize > MAX_CAPACITY) {
        Log::Error("Byte buffer too large, need={0}, max={1}", needSize, MAX_CAPACITY);
        return false;
    }
    std::int64_t newCapacity = MIN_CAPACITY;
    while (newCapacity < needSize) newCapacity *= 2;
    buffer = freshArray(static_cast<std::size_t>(newCapacity), buffer.data() + start, static_cast<std::size_t>(size));
    start = 0;
    return true;
}

void ByteBuffer::compact() const {
    if (start == 0) return;
    if (size > 0) std::memmove(buffer.data(), buffer.data() + start, static_cast<std::size_t>(size));
    start = 0;
}

const Bytes& ByteBuffer::Buffer() const {
    compact();
    return buffer;
}

void ByteBuffer::Remove(std::int32_t length) {
    if (length <= 0 || length > size) {
        Log::Error("Bad remove size : {0}/{1}", length, size);
        return;
    }
    remove(length);
}

void ByteBuffer::remove(std::int32_t len) {
    const std::int32_t remaining = size - len;
    std::int32_t capacity = Capacity();
    while (capacity > MIN_CAPACITY && capacity > 2 * remaining) capacity /= 2;
    if (capacity == Capacity()) {
        // Same capacity: the front moves, nothing is copied. An emptied
        // buffer starts again at the front for free.
        start = remaining == 0 ? 0 : start + len;
    } else {
        buffer = freshArray(static_cast<std::size_t>(capacity), buffer.data() + start + len,
                            static_cast<std::size_t>(remaining));
        start = 0;
    }
    size = remaining;
}

void ByteBuffer::Clear() {
    size = 0;
    start = 0;
    if (Capacity() > MIN_CAPACITY) Bytes(MIN_CAPACITY, 0).swap(buffer);
}

}  // namespace Tech::Velmo::Data

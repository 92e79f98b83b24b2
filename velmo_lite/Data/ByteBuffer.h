#pragma once
// The receive buffer of the packet and text connections: bytes are appended
// at the end and consumed from the front. The capacity is always 1024 * 2^k,
// so a steady stream of packets keeps reusing one array.
//
// Consuming moves a start offset; the valid bytes are moved down to the
// front only when a write needs the room behind them (or Buffer() is read),
// so a packet taken off the front costs no copy of the rest.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

using Bytes = std::vector<std::uint8_t>;

class VELMO_LITE_API ByteBuffer {
public:
    static constexpr std::int32_t MIN_CAPACITY = 1024;
    // The largest capacity a buffer grows to (1 GiB); writes beyond it are rejected.
    static constexpr std::int32_t MAX_CAPACITY = 1 << 30;

    ByteBuffer();
    explicit ByteBuffer(const Bytes& buffer);

    // Appends data[pos .. pos+length). An absent `data` (nullptr) logs "Data is null";
    // a range outside the array (an empty array included) logs the bad range.
    void Write(const std::uint8_t* data, std::int64_t dataLength, std::int32_t pos, std::int32_t length);
    void Write(const Bytes& data, std::int32_t pos, std::int32_t length);
    void Write(const Bytes& data);
    void Write(std::span<const std::uint8_t> data);

    // Drops the first `length` bytes; requires 0 < length <= Size.
    void Remove(std::int32_t length);
    // Size 0; a grown buffer goes back to 1024 bytes.
    void Clear();

    std::int32_t Size() const { return size; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(buffer.size()); }
    // The storage itself, its valid bytes moved to the front first:
    // Buffer()[0 .. Size()). The bytes past Size() are unspecified.
    const Bytes& Buffer() const;
    // The valid bytes, wherever they start: Data()[0 .. Size()). Valid until
    // the next Write, Remove, Clear or Buffer().
    const std::uint8_t* Data() const { return buffer.data() + start; }

private:
    bool expand(std::int64_t needSize);
    void remove(std::int32_t len);
    void compact() const;

    // Mutable so that Buffer() can move the bytes to the front; the
    // contents seen through the public operations never change there.
    mutable Bytes buffer;
    mutable std::int32_t start = 0;
    std::int32_t size = 0;
};

}  // namespace Tech::Velmo::Data

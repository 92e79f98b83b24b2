#pragma once
// The binary message unit exchanged with game servers: a 24-byte big-endian
// header (body length, sign, time, code, info) followed by the body.
//
//   offset 0 int32 L | 4 uint32 Sign | 8 int64 Time | 16 int32 Code | 20 int32 Info | 24 L bytes

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Data/NewByteBuffer.h"
#include "velmo_lite/Export.h"

namespace Tech::Velmo::Net {

using Data::Bytes;

// A header whose length field no reader can honour (negative or over the limit).
class VELMO_LITE_API PacketFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VELMO_LITE_API GameDataPacket {
public:
    static constexpr std::int32_t HEADER_SIZE = 24;
    // The largest body a stream reader accepts unless told otherwise (16 MiB).
    static constexpr std::int32_t DEFAULT_MAX_DATA_SIZE = 16 * 1024 * 1024;
    // Free for the game module; nothing here reads or writes it.
    static std::int64_t LastTime;

    std::uint32_t Sign = 0;
    std::int64_t Time = 0;
    std::int32_t Code = 0;
    std::int32_t Info = 0;
    std::optional<Bytes> Data;

    GameDataPacket() = default;
    GameDataPacket(std::uint32_t sign, std::int64_t time, std::int32_t code, std::int32_t info,
                   std::optional<Bytes> data);

    std::int32_t DataSize() const { return Data ? static_cast<std::int32_t>(Data->size()) : 0; }
    std::int32_t AllSize() const { return HEADER_SIZE + DataSize(); }

    // The UTF-8 bytes of `str`; absent or empty gives an empty body.
    void SetStringData(std::string_view str);
    void SetStringData(const char* str) { SetStringData(str ? std::string_view(str) : std::string_view()); }
    // Absent when the body is absent or empty; invalid UTF-8 becomes U+FFFD.
    std::optional<std::string> GetStringData() const;

    // Appends the wire form (header, then body).
    void ToBytes(Bytes& stream) const;
    void ToBytes(Data::NewByteBuffer& stream) const;
    Bytes ToBytes() const;

    // Cuts one packet off the front of `buffer`; nullptr while it is incomplete
    // (nothing is consumed). Throws PacketFormatError for a negative length or
    // one above `maxDataSize`, since such a stream can never make progress.
    static std::shared_ptr<GameDataPacket> From(Data::ByteBuffer* buffer, bool autoRemove,
                                                std::int32_t maxDataSize = DEFAULT_MAX_DATA_SIZE);
    // The same over raw bytes: the whole packet's size through `consumed`.
    static std::shared_ptr<GameDataPacket> From(std::span<const std::uint8_t> bytes, std::size_t& consumed,
                                                std::int32_t maxDataSize = DEFAULT_MAX_DATA_SIZE);

    // XOR of the bytes of data[start .. start+size) by position mod 4.
    static std::array<std::uint8_t, 4> MakeSign(std::span<const std::uint8_t> data, std::size_t start,
                                                std::size_t size);

    // Scrambles (unscrambles) a serialised packet in place with the key chosen
    // by its Time; Time 0 leaves it as it is. False, after logging, when the
    // data is shorter than a header, no keys are given or the chosen key is empty.
    static bool Encode(std::span<std::uint8_t> data, std::span<const Bytes> keys);
    static bool Decode(std::span<std::uint8_t> data, std::span<const Bytes> keys);
    static bool Encode(Bytes* data, std::span<const Bytes> keys);
    static bool Decode(Bytes* data, std::span<const Bytes> keys);
};

}  // namespace Tech::Velmo::Net

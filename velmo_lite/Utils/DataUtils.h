#pragma once
// The binary codec: fixed-width numbers in either byte order, length-prefixed
// UTF-8 strings, two XOR scramblers and the digests (CRC-32, SHA-256, MD5).
// Multi-byte values are big-endian unless `le` is true. The string form is an
// int32 big-endian byte count n followed by n bytes of UTF-8.
//
// Writers append to a byte vector or write at the position of a NewByteBuffer
// and return the bytes written. Readers take the source and a position by
// reference: success advances it, failure logs and sets it to -1, so a run of
// reads can be checked once at the end.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Data/NewByteBuffer.h"
#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

using Data::Bytes;
using ByteMoveFun = std::uint32_t (*)(std::uint32_t);

class VELMO_LITE_API DataUtils {
public:
    using Span = std::span<const std::uint8_t>;

    // Offered to callers; nothing here uses them.
    static constexpr std::array<std::uint32_t, 4> KeepByteMask = {0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                                                  0xFF000000u};
    static constexpr std::array<std::uint32_t, 4> RemoveByteMask = {0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu,
                                                                    0x00FFFFFFu};
    static constexpr std::array<ByteMoveFun, 4> LeftMove = {
        [](std::uint32_t v) { return v; }, [](std::uint32_t v) { return v << 8; },
        [](std::uint32_t v) { return v << 16; }, [](std::uint32_t v) { return v << 24; }};
    static constexpr std::array<ByteMoveFun, 4> RightMove = {
        [](std::uint32_t v) { return v; }, [](std::uint32_t v) { return v >> 8; },
        [](std::uint32_t v) { return v >> 16; }, [](std::uint32_t v) { return v >> 24; }};

    // ---- writers, appending to a byte vector ----
    static int Write(Bytes& data, std::int32_t value, bool le = false);
    static int Write(Bytes& data, std::uint32_t value, bool le = false);
    static int Write(Bytes& data, std::int64_t value, bool le = false);
    static int Write(Bytes& data, double value, bool le = false);
    static int Write(Bytes& data, float value, bool le = false);
    static int Write(Bytes& data, std::uint8_t value);
    static int Write(Bytes& data, bool value);
    static int Write(Bytes& data, Span value);
    static int Write(Bytes& data, const Bytes* value);  // absent: 0, nothing written
    static int Write(Bytes& data, std::string_view value);
    static int Write(Bytes& data, const char* value);  // absent: the empty string

    // ---- the same writers at the position of a stream ----
    static int Write(Data::NewByteBuffer& data, std::int32_t value, bool le = false);
    static int Write(Data::NewByteBuffer& data, std::uint32_t value, bool le = false);
    static int Write(Data::NewByteBuffer& data, std::int64_t value, bool le = false);
    static int Write(Data::NewByteBuffer& data, double value, bool le = false);
    static int Write(Data::NewByteBuffer& data, float value, bool le = false);
    static int Write(Data::NewByteBuffer& data, std::uint8_t value);
    static int Write(Data::NewByteBuffer& data, bool value);
    static int Write(Data::NewByteBuffer& data, Span value);
    static int Write(Data::NewByteBuffer& data, const Bytes* value);
    static int Write(Data::NewByteBuffer& data, std::string_view value);
    static int Write(Data::NewByteBuffer& data, const char* value);

    // ---- readers ----
    static std::uint8_t ReadByte(Span data, std::int32_t& pos);
    static bool ReadBoolean(Span data, std::int32_t& pos);
    static std::int32_t ReadInt32(Span data, std::int32_t& pos, bool le = false);
    static std::uint32_t ReadUInt32(Span data, std::int32_t& pos, bool le = false);
    static std::int64_t ReadInt64(Span data, std::int32_t& pos, bool le = false);
    static float ReadSingle(Span data, std::int32_t& pos, bool le = false);
    static double ReadDouble(Span data, std::int32_t& pos, bool le = false);
    static std::optional<Bytes> ReadBytes(Span data, std::int32_t length, std::int32_t& pos);
    static std::optional<std::string> ReadString(Span data, std::int32_t& pos);

    // ---- key scramblers ----
    // XOR with every key in place. A key string becomes its ASCII bytes ('?' for
    // anything else) in reversed order. Every key must be non-empty: with an
    // empty key the data is left as it is and an error logged.
    static Bytes& Encode(Bytes& data, const std::vector<std::string>& keys);
    static Bytes& Decode(Bytes& data, const std::vector<std::string>& keys);
    // The string's UTF-8 bytes scrambled and decoded back as UTF-8 (invalid
    // sequences become U+FFFD, so only ASCII-safe results round-trip).
    static std::string Encode(const std::string& data, const std::vector<std::string>& keys);
    static std::string Decode(const std::string& data, const std::vector<std::string>& keys);

    // data[i] ^= key[(n + i) mod len(key)], in place; applying it twice restores
    // the data. An empty key leaves the data as it is and logs an error.
    static Bytes& XorEncode(Bytes& data, Span key);
    static Bytes* XorEncode(Bytes* data, Span key);  // absent gives absent
    static Bytes& XorDecode(Bytes& data, Span key) { return XorEncode(data, key); }
    static Bytes* XorDecode(Bytes* data, Span key) { return XorEncode(data, key); }

    // ---- digests ----
    // CRC-32 (zlib/PNG) of data[start .. start+size), to the end when size < 0.
    // 0 means "not computed" (empty, bad start, range past the end); a computed
    // 0 is returned as 1.
    static std::uint32_t Crc32(Span data, std::int32_t start = 0, std::int32_t size = -1);
    // Of a whole file; 0 when it cannot be read.
    static std::uint32_t Crc32(const std::string& filename);
    // 64 lower-case hex digits.
    static std::string Sha256(Span data);
    static std::optional<std::string> Sha256(const Bytes* data);
    // Of a whole file; absent when it cannot be read.
    static std::optional<std::string> Sha256(const std::string& filename);
    // MD5 of the UTF-8 bytes as 32 lower-case hex digits.
    static std::string ToMD5(std::string_view input);

    // ---- UTF-8 helpers shared by the packet and text connections ----
    // Decodes bytes as UTF-8, turning invalid sequences into U+FFFD.
    static std::string ToUtf8String(Span data);
    static bool IsValidUtf8(Span data);
    static Span AsSpan(std::string_view text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
};

}  // namespace Tech::Velmo::Utils

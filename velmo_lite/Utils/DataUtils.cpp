#include "velmo_lite/Utils/DataUtils.h"

#include <libdeflate.h>
#include <utf8.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "support/LazyLibrary.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/Digest.h"
#include "velmo_lite/Utils/IOUtils.h"

namespace Tech::Velmo::Utils {

using Logger::Log;

namespace {

// The two destinations of the writers.
void put(Bytes& out, const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
void put(Data::NewByteBuffer& out, const std::uint8_t* p, std::size_t n) {
    out.Write(p, 0, static_cast<std::int64_t>(n));
}

// Places bytes by shifting, so the result does not depend on the byte order of the host. With le
// false, 0x01020304 is stored as 01 02 03 04; with le true, as 04 03 02 01.
template <class U>
void storeOrdered(std::uint8_t* p, U v, bool le) {
    constexpr std::size_t n = sizeof(U);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(v >> (8 * i));
        p[le ? i : n - 1 - i] = b;
    }
}

// Inverse of storeOrdered; the caller must have checked that sizeof(U) bytes are readable at p.
template <class U>
U loadOrdered(const std::uint8_t* p, bool le) {
    constexpr std::size_t n = sizeof(U);
    U v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<U>(p[le ? i : n - 1 - i]) << (8 * i);
    return v;
}

template <class Out, class U>
int writeOrdered(Out& out, U v, bool le) {
    std::uint8_t tmp[sizeof(U)];
    storeOrdered(tmp, v, le);
    put(out, tmp, sizeof(U));
    return static_cast<int>(sizeof(U));
}

// Writes the raw bytes without a length, unlike writeString, so a reader has to know the count
// from elsewhere to call ReadBytes.
template <class Out>
int writeBytes(Out& out, DataUtils::Span value) {
    if (value.empty()) return 0;
    put(out, value.data(), value.size());
    return static_cast<int>(value.size());
}

// The length prefix counts bytes, not characters, and stays big-endian because ReadString reads it
// that way. "hi" becomes 00 00 00 02 68 69 and the result is 6.
template <class Out>
int writeString(Out& out, std::string_view value) {
    const auto n = static_cast<std::int32_t>(value.size());
    writeOrdered(out, static_cast<std::uint32_t>(n), false);
    put(out, reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    return 4 + n;
}

// The subtraction is done in 64 bits, so a large pos or need cannot wrap. A pos of -1 left by an
// earlier failed read is refused here, which is what makes one failure carry through a whole run
// of reads. A null source is refused even when need is 0.
bool hasRoom(DataUtils::Span data, std::int32_t pos, std::int64_t need) {
    return data.data() != nullptr && pos >= 0 && static_cast<std::int64_t>(data.size()) - pos >= need;
}

// A key string as the scrambler uses it: ASCII bytes, '?' for any other
// character, in reversed order.
Bytes keyBytes(const std::string& key) {
    Bytes out;
    out.reserve(key.size());
    auto it = key.begin();
    while (it != key.end()) {
        const auto c = static_cast<unsigned char>(*it);
        if (c < 0x80) {
            out.push_back(c);
            ++it;
            continue;
        }
        // One '?' per character; a malformed sequence gives one per bad byte.
        try {
            // Moves the iterator past the whole character, so a two-byte letter yields one '?'. On
            // a malformed sequence it throws and leaves the iterator in place, so the handler must
            // step one byte or the loop would not end.
            utf8::next(it, key.end());
        } catch (const utf8::exception&) {
            ++it;
        }
        out.push_back('?');
    }
    // Copying through reverse iterators turns the key "abc" into the bytes of "cba".
    return Bytes(out.rbegin(), out.rend());
}

// Run before the first XOR, so the data is either scrambled with the complete key list or left
// untouched. It also protects the modulo in xorKeys from a zero key length. An empty list passes,
// and the data then stays as it is.
bool keysUsable(const std::vector<Bytes>& keys) {
    for (const auto& k : keys) {
        if (k.empty()) {
            Log::Error("Key is empty");
            return false;
        }
    }
    return true;
}

// Each key repeats from its first byte along the data. Since XOR commutes and the length does not
// change, the order of the keys has no effect on the result, and a second pass with the same keys
// restores the input.
void xorKeys(Bytes& data, const std::vector<Bytes>& keys) {
    const std::size_t n = data.size();
    for (const auto& key : keys) {
        const std::size_t klen = key.size();
        for (std::size_t i = 0; i < n; ++i) data[i] ^= key[i % klen];
    }
}

// The reverse flag flips the order of the keys in the list; the bytes inside each key are reversed
// by keyBytes in both cases.
std::vector<Bytes> toKeyBytes(const std::vector<std::string>& keys, bool reverse) {
    std::vector<Bytes> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back(keyBytes(k));
    if (reverse) std::reverse(out.begin(), out.end());
    return out;
}

// libdeflate (its CRC-32) loads on the first checksum.
struct Deflate {
    Support::LazyLibrary library{VELMO_LIBDEFLATE_SONAME};
    VELMO_LAZY_FUNCTION(libdeflate_crc32);
};

std::string digest(Digest::Kind kind, DataUtils::Span data) {
    try {
        return Digest::HexOf(kind, data);
    } catch (const Support::LazyLibraryError& e) {
        Log::Error(std::string("Digest failed: ") + e.what());
    } catch (const std::runtime_error&) {
        Log::Error("Digest failed");
    }
    return {};
}

// Turns whatever ReadFile throws into a log entry and an absent result, so the file overloads of
// Crc32 and Sha256 can report failure by value.
std::optional<Bytes> readWholeFile(const std::string& filename) {
    try {
        return IOUtils::ReadFile(filename);
    } catch (...) {
        Log::Error(std::current_exception(), "Read file error : {0}", filename);
        return std::nullopt;
    }
}

}  // namespace

// ---- writers ----
int DataUtils::Write(Bytes& data, std::int32_t value, bool le) {
    // The cast to unsigned keeps the bit pattern, so -1 is written as FF FF FF FF and ReadInt32
    // gets it back with the opposite cast.
    return writeOrdered(data, static_cast<std::uint32_t>(value), le);
}
int DataUtils::Write(Bytes& data, std::uint32_t value, bool le) { return writeOrdered(data, value, le); }
int DataUtils::Write(Bytes& data, std::int64_t value, bool le) {
    return writeOrdered(data, static_cast<std::uint64_t>(value), le);
}
int DataUtils::Write(Bytes& data, double value, bool le) {
    // Writes the bit pattern of the number, not a converted value, so ReadDouble restores it
    // exactly, NaN payloads and negative zero included.
    return writeOrdered(data, std::bit_cast<std::uint64_t>(value), le);
}
int DataUtils::Write(Bytes& data, float value, bool le) {
    // For example 1.0f has the bits 0x3F800000 and is written as 3F 80 00 00 in the default order.
    return writeOrdered(data, std::bit_cast<std::uint32_t>(value), le);
}
int DataUtils::Write(Bytes& data, std::uint8_t value) {
    data.push_back(value);
    return 1;
}
int DataUtils::Write(Bytes& data, bool value) { return Write(data, static_cast<std::uint8_t>(value ? 1 : 0)); }
int DataUtils::Write(Bytes& data, Span value) { return writeBytes(data, value); }
int DataUtils::Write(Bytes& data, const Bytes* value) { return value ? writeBytes(data, *value) : 0; }
int DataUtils::Write(Bytes& data, std::string_view value) { return writeString(data, value); }
// A null pointer still writes the four zero bytes of an empty string's length and returns 4, so
// the reader stays in step. The null Bytes pointer above writes nothing at all.
int DataUtils::Write(Bytes& data, const char* value) {
    return writeString(data, value ? std::string_view(value) : std::string_view());
}

int DataUtils::Write(Data::NewByteBuffer& data, std::int32_t value, bool le) {
    return writeOrdered(data, static_cast<std::uint32_t>(value), le);
}
int DataUtils::Write(Data::NewByteBuffer& data, std::uint32_t value, bool le) {
    return writeOrdered(data, value, le);
}
int DataUtils::Write(Data::NewByteBuffer& data, std::int64_t value, bool le) {
    return writeOrdered(data, static_cast<std::uint64_t>(value), le);
}
int DataUtils::Write(Data::NewByteBuffer& data, double value, bool le) {
    return writeOrdered(data, std::bit_cast<std::uint64_t>(value), le);
}
int DataUtils::Write(Data::NewByteBuffer& data, float value, bool le) {
    return writeOrdered(data, std::bit_cast<std::uint32_t>(value), le);
}
int DataUtils::Write(Data::NewByteBuffer& data, std::uint8_t value) {
    data.WriteByte(value);
    return 1;
}
int DataUtils::Write(Data::NewByteBuffer& data, bool value) {
    return Write(data, static_cast<std::uint8_t>(value ? 1 : 0));
}
int DataUtils::Write(Data::NewByteBuffer& data, Span value) { return writeBytes(data, value); }
int DataUtils::Write(Data::NewByteBuffer& data, const Bytes* value) { return value ? writeBytes(data, *value) : 0; }
int DataUtils::Write(Data::NewByteBuffer& data, std::string_view value) { return writeString(data, value); }
int DataUtils::Write(Data::NewByteBuffer& data, const char* value) {
    return writeString(data, value ? std::string_view(value) : std::string_view());
}

// ---- readers ----
std::uint8_t DataUtils::ReadByte(Span data, std::int32_t& pos) {
    if (!hasRoom(data, pos, 1)) {
        Log::Error("Read byte error : {0}", pos);
        pos = -1;
        return 0;
    }
    return data[static_cast<std::size_t>(pos++)];
}

bool DataUtils::ReadBoolean(Span data, std::int32_t& pos) {
    if (!hasRoom(data, pos, 1)) {
        Log::Error("Read bool error : {0}", pos);
        pos = -1;
        return false;
    }
    // Accepts each non-zero byte as true, although Write stores only 0 or 1.
    return data[static_cast<std::size_t>(pos++)] != 0;
}

std::int32_t DataUtils::ReadInt32(Span data, std::int32_t& pos, bool le) {
    if (!hasRoom(data, pos, 4)) {
        Log::Error("Read int error : {0}", pos);
        pos = -1;
        return 0;
    }
    const auto v = loadOrdered<std::uint32_t>(data.data() + pos, le);
    pos += 4;
    return static_cast<std::int32_t>(v);
}

std::uint32_t DataUtils::ReadUInt32(Span data, std::int32_t& pos, bool le) {
    if (!hasRoom(data, pos, 4)) {
        Log::Error("Read uint error : {0}", pos);
        pos = -1;
        return 0;
    }
    const auto v = loadOrdered<std::uint32_t>(data.data() + pos, le);
    pos += 4;
    return v;
}

std::int64_t DataUtils::ReadInt64(Span data, std::int32_t& pos, bool le) {
    if (!hasRoom(data, pos, 8)) {
        Log::Error("Read long error : {0}", pos);
        pos = -1;
        return 0;
    }
    const auto v = loadOrdered<std::uint64_t>(data.data() + pos, le);
    pos += 8;
    return static_cast<std::int64_t>(v);
}

float DataUtils::ReadSingle(Span data, std::int32_t& pos, bool le) {
    if (!hasRoom(data, pos, 4)) {
        Log::Error("Read float error : {0}", pos);
        pos = -1;
        return 0;
    }
    const auto v = loadOrdered<std::uint32_t>(data.data() + pos, le);
    pos += 4;
    return std::bit_cast<float>(v);
}

double DataUtils::ReadDouble(Span data, std::int32_t& pos, bool le) {
    if (!hasRoom(data, pos, 8)) {
        Log::Error("Read double error : {0}", pos);
        pos = -1;
        return 0;
    }
    const auto v = loadOrdered<std::uint64_t>(data.data() + pos, le);
    pos += 8;
    return std::bit_cast<double>(v);
}

// A length of 0 succeeds with an empty vector as long as the source is not null, even with pos at
// the very end. The negative length must be refused first, because hasRoom would accept a negative
// need.
std::optional<Bytes> DataUtils::ReadBytes(Span data, std::int32_t length, std::int32_t& pos) {
    if (length < 0 || !hasRoom(data, pos, length)) {
        const std::string text = data.data() ? fmt::format("Bytes[{0}]", data.size()) : std::string();
        Log::Error("Read bytes error, data={0}, length={1}, pos={2}", text, length, pos);
        pos = -1;
        return std::nullopt;
    }
    Bytes out(data.begin() + pos, data.begin() + pos + length);
    pos += length;
    return out;
}

std::optional<std::string> DataUtils::ReadString(Span data, std::int32_t& pos) {
    const std::int32_t n = ReadInt32(data, pos);
    // When the length itself cannot be read, ReadInt32 returns 0, which looks like an empty
    // string; the test of pos exposes that failure. A length beyond the remaining bytes is refused
    // before anything is copied.
    if (n < 0 || pos == -1 || !hasRoom(data, pos, n)) {
        Log::Error("Read string error : {0}", pos);
        pos = -1;
        return std::nullopt;
    }
    std::string out = ToUtf8String(data.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
    // Advances by the stored byte count, not by out.size(), because replacing invalid bytes with
    // U+FFFD can change the length of the text.
    pos += n;
    return out;
}

// ---- scramblers ----
Bytes& DataUtils::Encode(Bytes& data, const std::vector<std::string>& keys) {
    const auto k = toKeyBytes(keys, false);
    if (keysUsable(k)) xorKeys(data, k);
    return data;
}

// Takes the keys in the opposite order to Encode, which undoes the passes last to first; with
// plain XOR the outcome is the same as calling Encode again.
Bytes& DataUtils::Decode(Bytes& data, const std::vector<std::string>& keys) {
    const auto k = toKeyBytes(keys, true);
    if (keysUsable(k)) xorKeys(data, k);
    return data;
}

std::string DataUtils::Encode(const std::string& data, const std::vector<std::string>& keys) {
    Bytes bytes(data.begin(), data.end());
    Encode(bytes, keys);
    return ToUtf8String(bytes);
}

std::string DataUtils::Decode(const std::string& data, const std::vector<std::string>& keys) {
    Bytes bytes(data.begin(), data.end());
    Decode(bytes, keys);
    return ToUtf8String(bytes);
}

Bytes& DataUtils::XorEncode(Bytes& data, Span key) {
    if (key.empty()) {
        Log::Error("Key is empty");
        return data;
    }
    const std::size_t n = data.size();
    const std::size_t klen = key.size();
    // The starting point in the key depends on the data length: with 5 data bytes and a 3-byte
    // key, data[0] meets key[2] and data[1] meets key[0]. Decoding therefore needs the complete
    // buffer at its original length, not a slice of it.
    for (std::size_t i = 0; i < n; ++i) data[i] ^= key[(n + i) % klen];
    return data;
}

Bytes* DataUtils::XorEncode(Bytes* data, Span key) {
    if (data) XorEncode(*data, key);
    return data;
}

// ---- digests ----
std::uint32_t DataUtils::Crc32(Span data, std::int32_t start, std::int32_t size) {
    if (data.data() == nullptr || start < 0 || data.empty() || static_cast<std::size_t>(start) >= data.size())
        return 0;
    // With 10 bytes and start 4, left is 6: a size of 6 is accepted and 7 is refused. The range is
    // settled before the library is loaded, so a bad request returns without touching it.
    const std::size_t left = data.size() - static_cast<std::size_t>(start);
    std::size_t n = left;
    if (size >= 0) {
        if (static_cast<std::size_t>(size) > left) {
            Log::Error("Crc32 range past the end, length={0}, start={1}, size={2}", data.size(), start, size);
            return 0;
        }
        n = static_cast<std::size_t>(size);
    }
    const Deflate* deflate = nullptr;
    try {
        deflate = &Support::LoadOnce<Deflate>();
    } catch (const Support::LazyLibraryError& e) {
        Log::Error(std::string("Crc32 failed: ") + e.what());
        return 0;
    }
    const std::uint32_t crc = deflate->libdeflate_crc32(0, data.data() + start, n);
    // Keeps 0 free to mean "not computed". A size of 0 inside the data also comes out as 1, since
    // the CRC-32 of no bytes is 0.
    return crc == 0 ? 1 : crc;
}

// An empty file gives 0 just like an unreadable one, because the span overload returns 0 for empty
// data.
std::uint32_t DataUtils::Crc32(const std::string& filename) {
    const auto data = readWholeFile(filename);
    return data ? Crc32(*data) : 0;
}

std::string DataUtils::Sha256(Span data) { return digest(Digest::Kind::Sha256, data); }

// Absent means there was no input; a digest that failed comes back as a present but empty string.
std::optional<std::string> DataUtils::Sha256(const Bytes* data) {
    if (!data) return std::nullopt;
    return Sha256(Span(*data));
}

std::optional<std::string> DataUtils::Sha256(const std::string& filename) {
    const auto data = readWholeFile(filename);
    if (!data) return std::nullopt;
    return Sha256(Span(*data));
}

std::string DataUtils::ToMD5(std::string_view input) { return digest(Digest::Kind::Md5, AsSpan(input)); }

// ---- UTF-8 ----
std::string DataUtils::ToUtf8String(Span data) {
    const char* b = reinterpret_cast<const char*>(data.data());
    const char* e = b + data.size();
    // Valid text, the usual case, is copied unchanged in one go; only text with errors takes the
    // slower rebuild below.
    if (utf8::is_valid(b, e)) return std::string(b, e);
    std::string out;
    out.reserve(data.size() + 8);
    // Each replacement takes three bytes (EF BF BD), so the result may be longer than the input
    // and outgrow the reserve.
    utf8::replace_invalid(b, e, std::back_inserter(out));
    return out;
}

bool DataUtils::IsValidUtf8(Span data) {
    const char* b = reinterpret_cast<const char*>(data.data());
    return utf8::is_valid(b, b + data.size());
}

}  // namespace Tech::Velmo::Utils

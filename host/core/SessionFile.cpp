/*
 * Writes and reads back session recordings as a run of checksummed chunks. An Encode overload
 * turns a record into a payload, and Writer frames that payload and appends it to the file. On the
 * way back ReadFile loads the file, and Parse checks the framing of a chunk before decodeInto
 * turns its payload into a record in a Recording. Encoder and decodeInto must agree field by
 * field, since payloads carry no field names or tags for their layout. Damage in the chunks ends
 * reading and leaves a reason in Recording::cut, while a bad file header throws.
 */
#include "host/core/SessionFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Tech::Velmo::Host::Session {

// These words appear in Parse's cut messages and do not all follow the enumerators: Frame gives
// "clock" and SocketRead gives "socket".
std::string_view KindName(ChunkKind kind) {
    switch (kind) {
        case ChunkKind::Header: return "header";
        case ChunkKind::DataFile: return "data";
        case ChunkKind::Env: return "env";
        case ChunkKind::Frame: return "clock";
        case ChunkKind::Input: return "input";
        case ChunkKind::SocketConnect: return "connect";
        case ChunkKind::SocketRead: return "socket";
        case ChunkKind::SocketText: return "socket-text";
        case ChunkKind::WebAnswer: return "web";
        case ChunkKind::PlatformAnswer: return "platform";
        case ChunkKind::Digest: return "digest";
        case ChunkKind::End: return "end";
    }
    // Reached only by a value that has no enumerator.
    return "unknown";
}

// --- Encoder / Decoder ---

Encoder& Encoder::U8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
// Shifting the value out lowest byte first fixes the file's byte order whatever the machine's own
// is: 0x01020304 is stored as 04 03 02 01.
Encoder& Encoder::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
Encoder& Encoder::U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
// The bit pattern is copied rather than converted, so the double comes back exactly.
Encoder& Encoder::F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U64(bits);
}
// The length is a byte count in 32 bits and no terminator follows: "ab" is stored as 02 00 00 00
// 61 62.
Encoder& Encoder::Str(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
}
Encoder& Encoder::Blob(std::span<const std::uint8_t> b) {
    U32(static_cast<std::uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

// Guards the reads below. pos_ never passes the end, so the subtraction cannot wrap, whereas pos_
// + n might for a huge claimed length. Failure sticks: after one read that does not fit, later
// ones fail too, even for zero bytes, so a caller can read a whole record and check Done() once at
// the end.
bool Decoder::take(std::size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}
std::uint8_t Decoder::U8() {
    if (!take(1)) return 0;
    return in_[pos_++];
}
std::uint32_t Decoder::U32() {
    if (!take(4)) return 0;
    std::uint32_t v = 0;
    // The cast comes before the shift because a byte promotes to int, where moving 0x80 or more up
    // by 24 bits would not fit.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in_[pos_++]) << (8 * i);
    return v;
}
std::uint64_t Decoder::U64() {
    if (!take(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in_[pos_++]) << (8 * i);
    return v;
}
double Decoder::F64() {
    const std::uint64_t bits = U64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
// If the length itself cannot be read, U32 returns 0 and take(0) still fails, so the result is an
// empty string with the decoder marked failed. The claimed length is checked before the string is
// allocated.
std::string Decoder::Str() {
    const std::uint32_t n = U32();
    if (!take(n)) return {};
    std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
    return s;
}
Bytes Decoder::Blob() {
    const std::uint32_t n = U32();
    if (!take(n)) return {};
    Bytes b(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return b;
}

// Computes a CRC-32 that can be continued: passing the result for one block as `crc` with the next
// block gives the checksum of both joined. Write and Parse use this to cover the five head bytes
// and the payload without copying them together.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    // Built on the first call and kept. The constant is the bit-reversed CRC-32 polynomial, which
    // is why the bits are shifted out to the right.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the final inversion of an earlier call, so that a chained call resumes from the raw
    // state; the default 0 becomes the usual all-ones start.
    crc = ~crc;
    for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// --- Writer ---

Writer::~Writer() { Close(); }

bool Writer::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    Encoder e;
    for (char c : Magic) e.U8(static_cast<std::uint8_t>(c));
    e.U32(Version);
    // Starts the counters afresh: after a good open, written_ is 12, the 8 magic bytes plus the
    // 4-byte version.
    failed_ = std::fwrite(e.Out().data(), 1, e.Out().size(), file_) != e.Out().size();
    written_ = e.Out().size();
    return !failed_;
}

void Writer::Write(ChunkKind kind, std::span<const std::uint8_t> payload) {
    // A failure is final for this file. Appending after a partly written chunk would put data
    // where the reader, which finds the next chunk by length, could not reach it.
    if (!file_ || failed_) return;
    // A recording stays readable: no chunk or file beyond what the reader accepts.
    if (payload.size() > MaxChunkBytes || written_ + payload.size() + 9 > MaxFileBytes) {
        failed_ = true;
        return;
    }
    // Five bytes before the payload (kind and length) and four after it (the checksum) make up the
    // 9 added in the size check above. A 40-byte payload therefore takes 49 bytes in the file.
    std::array<std::uint8_t, 5> head{static_cast<std::uint8_t>(kind)};
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::uint32_t crc = Crc32(head);
    crc = Crc32(payload, crc);
    std::array<std::uint8_t, 4> tail{};
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    bool ok = std::fwrite(head.data(), 1, head.size(), file_) == head.size();
    // An empty payload skips fwrite, as its data pointer may be null.
    ok = ok && (payload.empty() || std::fwrite(payload.data(), 1, payload.size(), file_) == payload.size());
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), file_) == tail.size();
    if (!ok) failed_ = true;
    written_ += head.size() + payload.size() + tail.size();
}

void Writer::Flush() {
    // Data buffered by stdio may only meet a write error here, so a failed flush counts as a
    // failed recording.
    if (file_ && std::fflush(file_) != 0) failed_ = true;
}

void Writer::Close() {
    if (!file_) return;
    // fclose writes out what is still buffered and can fail in doing so. The stream is gone either
    // way, so file_ is cleared regardless, and a second Close, such as the destructor's, does
    // nothing.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
}

// --- Records ---

namespace {

// Floats are widened to double, which loses nothing, so the narrowing in the decoding overload
// restores the same value. A vector takes 16 bytes.
void vec2(Encoder& e, const Vector2& v) {
    e.F64(v.x).F64(v.y);
}
Vector2 vec2(Decoder& d) {
    const double x = d.F64();
    const double y = d.F64();
    return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

// Signed sizes travel as their 32-bit pattern and are cast back when decoded. The payload is a
// fixed 40 bytes: three 8-byte fields, two of 4 and the dpi as a double.
Bytes Encode(const FrameClock& r) {
    Encoder e;
    e.U64(r.frame).F64(r.monotonic).I64(r.wallNanos).U32(static_cast<std::uint32_t>(r.width)).U32(static_cast<std::uint32_t>(r.height)).F64(r.dpi);
    // Out() returns a reference, so without the move the buffer would be copied.
    return std::move(e.Out());
}

Bytes Encode(const InputRecord& r) {
    Encoder e;
    const InjectedInput& in = r.input;
    e.U64(r.frame).U8(static_cast<std::uint8_t>(in.kind)).U32(static_cast<std::uint32_t>(in.button));
    // A flag byte says whether the optional position follows, so the payload is 39 bytes with
    // neither position and 71 with both.
    e.U8(in.position ? 1 : 0);
    if (in.position) vec2(e, *in.position);
    e.U8(in.rawPosition ? 1 : 0);
    if (in.rawPosition) vec2(e, *in.rawPosition);
    vec2(e, in.wheel);
    e.U32(static_cast<std::uint32_t>(in.fingerId)).U32(static_cast<std::uint32_t>(in.key));
    return std::move(e.Out());
}

// The layout depends on r.kind, which is not stored in the payload. The chunk must be written
// under that same kind, or decodeInto will read the wrong fields.
Bytes Encode(const SocketRecord& r) {
    Encoder e;
    e.U64(r.frame).U32(static_cast<std::uint32_t>(r.connId));
    if (r.kind == ChunkKind::SocketText) {
        e.Str(r.text);
    } else {
        e.U32(static_cast<std::uint32_t>(r.error)).Str(r.category);
        if (r.kind == ChunkKind::SocketRead) e.Blob(r.data);
    }
    return std::move(e.Out());
}

Bytes Encode(const WebRecord& r) {
    Encoder e;
    e.U64(r.frame).U32(r.index).Str(r.method).Str(r.url).Str(r.requestBody).I64(r.responseCode).U8(r.result).Str(r.error);
    e.U32(static_cast<std::uint32_t>(r.headers.size()));
    for (const auto& [k, v] : r.headers) e.Str(k).Str(v);
    e.Blob(r.body);
    return std::move(e.Out());
}

Bytes Encode(const PlatformRecord& r) {
    Encoder e;
    e.U64(r.frame).Str(r.answer).U32(static_cast<std::uint32_t>(r.values.size()));
    for (const auto& v : r.values) {
        // The type byte tells the decoder which field follows. A Null is that byte alone, the
        // smallest entry there is.
        e.U8(static_cast<std::uint8_t>(v.type));
        switch (v.type) {
            case PlatformValue::Type::String: e.Str(v.text); break;
            case PlatformValue::Type::Int: e.U32(static_cast<std::uint32_t>(v.number)); break;
            case PlatformValue::Type::Bool: e.U8(v.flag ? 1 : 0); break;
            case PlatformValue::Type::Null: break;
        }
    }
    return std::move(e.Out());
}

Bytes Encode(const DigestRecord& r) {
    Encoder e;
    e.U64(r.frame).U32(static_cast<std::uint32_t>(r.scene.size()));
    for (const auto& [k, v] : r.scene) {
        // The flag keeps an entry that is gone (0) apart from one whose text is empty (1, then a
        // zero length).
        e.Str(k).U8(v ? 1 : 0);
        if (v) e.Str(*v);
    }
    e.U32(static_cast<std::uint32_t>(r.messages.size()));
    for (const auto& m : r.messages) e.Str(m);
    e.U32(static_cast<std::uint32_t>(r.logs.size()));
    for (const auto& l : r.logs) e.Str(l);
    return std::move(e.Out());
}

Bytes Encode(const DataFileRecord& r) {
    Encoder e;
    e.Str(r.path).Blob(r.bytes);
    return std::move(e.Out());
}

Bytes EncodeEnv(std::string_view name, const std::optional<std::string>& value) {
    Encoder e;
    // As with scene entries, an unset variable is a 0 flag and differs from one set to an empty
    // string.
    e.Str(name).U8(value ? 1 : 0);
    if (value) e.Str(*value);
    return std::move(e.Out());
}

namespace {

// A count the payload claims is checked against the bytes left: every entry
// takes at least `least` bytes.
bool plausible(std::uint32_t count, std::size_t payload, std::size_t least) {
    // Multiplying in 64 bits matters: in 32 bits a count of 0x20000000 times 8 would wrap to 0 and
    // pass. The bound is the whole payload, so it is only a first filter; the reads themselves
    // still check what is left.
    return static_cast<std::uint64_t>(count) * least <= payload;
}

// Decodes one payload into the matching list of `rec`. Records are built locally and added only
// once Done() confirms that the reads fitted and no bytes remain, so a refused payload leaves no
// partial record. frameOut is set only for kinds that carry a frame number; for the others the
// caller's value stands.
bool decodeInto(Recording& rec, ChunkKind kind, std::span<const std::uint8_t> p, std::uint64_t& frameOut) {
    Decoder d(p);
    switch (kind) {
        // The header is raw text filling the whole payload, with no length prefix.
        case ChunkKind::Header: rec.header.assign(reinterpret_cast<const char*>(p.data()), p.size()); return true;
        case ChunkKind::DataFile: {
            DataFileRecord r;
            r.path = d.Str();
            r.bytes = d.Blob();
            if (!d.Done()) return false;
            rec.dataFiles.push_back(std::move(r));
            return true;
        }
        case ChunkKind::Env: {
            std::string name = d.Str();
            std::optional<std::string> value;
            if (d.U8()) value = d.Str();
            if (!d.Done()) return false;
            rec.env.emplace_back(std::move(name), std::move(value));
            return true;
        }
        case ChunkKind::Frame: {
            FrameClock r;
            r.frame = d.U64();
            r.monotonic = d.F64();
            r.wallNanos = d.I64();
            r.width = static_cast<std::int32_t>(d.U32());
            r.height = static_cast<std::int32_t>(d.U32());
            r.dpi = static_cast<float>(d.F64());
            if (!d.Done()) return false;
            frameOut = r.frame;
            rec.frames.push_back(r);
            return true;
        }
        case ChunkKind::Input: {
            InputRecord r;
            r.frame = d.U64();
            const std::uint8_t k = d.U8();
            // Checked before the cast so that no number beyond the last accepted kind enters the
            // record.
            if (k > static_cast<std::uint8_t>(InjectedInput::Kind::KeyPress)) return false;
            r.input.kind = static_cast<InjectedInput::Kind>(k);
            r.input.button = static_cast<int>(d.U32());
            if (d.U8()) r.input.position = vec2(d);
            if (d.U8()) r.input.rawPosition = vec2(d);
            r.input.wheel = vec2(d);
            r.input.fingerId = static_cast<int>(d.U32());
            r.input.key = static_cast<KeyCode>(d.U32());
            // The frame is stored once in the payload and copied into the nested input here.
            r.input.frame = r.frame;
            if (!d.Done()) return false;
            frameOut = r.frame;
            rec.inputs.push_back(std::move(r));
            return true;
        }
        case ChunkKind::SocketConnect:
        case ChunkKind::SocketRead:
        case ChunkKind::SocketText: {
            SocketRecord r;
            r.kind = kind;
            r.frame = d.U64();
            r.connId = static_cast<std::int32_t>(d.U32());
            if (kind == ChunkKind::SocketText) {
                r.text = d.Str();
            } else {
                r.error = static_cast<std::int32_t>(d.U32());
                r.category = d.Str();
                if (kind == ChunkKind::SocketRead) r.data = d.Blob();
            }
            if (!d.Done()) return false;
            frameOut = r.frame;
            rec.sockets.push_back(std::move(r));
            return true;
        }
        case ChunkKind::WebAnswer: {
            WebRecord r;
            r.frame = d.U64();
            r.index = d.U32();
            r.method = d.Str();
            r.url = d.Str();
            r.requestBody = d.Str();
            r.responseCode = d.I64();
            r.result = d.U8();
            r.error = d.Str();
            const std::uint32_t n = d.U32();
            // A header pair takes at least 8 bytes, the length prefixes of two empty strings.
            if (!plausible(n, p.size(), 8)) return false;
            // Testing Ok() stops the loop at the first read that fails instead of piling up empty
            // pairs until n.
            for (std::uint32_t i = 0; i < n && d.Ok(); ++i) {
                // Two named reads keep name before value; as arguments of one call they could be
                // evaluated in either order.
                std::string k = d.Str();
                std::string v = d.Str();
                r.headers.emplace_back(std::move(k), std::move(v));
            }
            r.body = d.Blob();
            if (!d.Done() || r.result > 4) return false;
            frameOut = r.frame;
            rec.web.push_back(std::move(r));
            return true;
        }
        case ChunkKind::PlatformAnswer: {
            PlatformRecord r;
            r.frame = d.U64();
            r.answer = d.Str();
            const std::uint32_t n = d.U32();
            if (!plausible(n, p.size(), 1)) return false;
            for (std::uint32_t i = 0; i < n && d.Ok(); ++i) {
                PlatformValue v;
                const std::uint8_t t = d.U8();
                // Bool is the last PlatformValue type, so a new type added after it must also move
                // this limit.
                if (t > static_cast<std::uint8_t>(PlatformValue::Type::Bool)) return false;
                v.type = static_cast<PlatformValue::Type>(t);
                if (v.type == PlatformValue::Type::String) v.text = d.Str();
                else if (v.type == PlatformValue::Type::Int) v.number = static_cast<std::int32_t>(d.U32());
                else if (v.type == PlatformValue::Type::Bool) v.flag = d.U8() != 0;
                r.values.push_back(std::move(v));
            }
            if (!d.Done()) return false;
            frameOut = r.frame;
            rec.platform.push_back(std::move(r));
            return true;
        }
        case ChunkKind::Digest: {
            DigestRecord r;
            r.frame = d.U64();
            std::uint32_t n = d.U32();
            // The smallest scene entry is 5 bytes: an empty key's length and the flag. For
            // messages and logs below it is 4, a bare length.
            if (!plausible(n, p.size(), 5)) return false;
            for (std::uint32_t i = 0; i < n && d.Ok(); ++i) {
                std::string k = d.Str();
                std::optional<std::string> v;
                if (d.U8()) v = d.Str();
                r.scene.emplace_back(std::move(k), std::move(v));
            }
            n = d.U32();
            if (!plausible(n, p.size(), 4)) return false;
            for (std::uint32_t i = 0; i < n && d.Ok(); ++i) r.messages.push_back(d.Str());
            n = d.U32();
            if (!plausible(n, p.size(), 4)) return false;
            for (std::uint32_t i = 0; i < n && d.Ok(); ++i) r.logs.push_back(d.Str());
            if (!d.Done()) return false;
            frameOut = r.frame;
            rec.digests.push_back(std::move(r));
            return true;
        }
        // Only the chunk's presence counts; its payload is not looked at.
        case ChunkKind::End: rec.ended = true; return true;
    }
    return false;
}

// Drops what came after the last whole frame: a replay stops there.
template <class T>
void dropAfter(std::vector<T>& v, std::uint64_t last) {
    // Records of the last whole frame itself stay.
    std::erase_if(v, [last](const T& r) { return r.frame > last; });
}

}  // namespace

// Walks the chunks from byte 12, checking length, checksum and kind before decoding. The first
// chunk that fails sets rec.cut and ends the loop, keeping what was decoded before it.
Recording Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MaxFileBytes) throw std::runtime_error("the recording is larger than " + std::to_string(MaxFileBytes) + " bytes");
    if (bytes.size() < 12 || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        throw std::runtime_error("not a session recording (no VELMOREC header)");
    Decoder head(bytes.subspan(8, 4));
    const std::uint32_t version = head.U32();
    if (version != Version)
        throw std::runtime_error("recording format version " + std::to_string(version) + " (this build reads version " +
                                 std::to_string(Version) + ")");
    Recording rec;
    std::size_t pos = 12;
    std::uint64_t chunks = 0;
    std::uint64_t frame = 0;
    bool sawHeader = false;
    while (pos < bytes.size()) {
        // 9 bytes is the smallest possible chunk, one with no payload. Passing this test also
        // keeps the subtraction of 9 further down from wrapping.
        if (bytes.size() - pos < 9) {
            rec.cut = "a chunk is cut short at byte " + std::to_string(pos);
            break;
        }
        const auto kindByte = bytes[pos];
        Decoder lenDec(bytes.subspan(pos + 1, 4));
        const std::uint32_t len = lenDec.U32();
        if (len > MaxChunkBytes) {
            rec.cut = "the chunk at byte " + std::to_string(pos) + " claims " + std::to_string(len) + " bytes";
            break;
        }
        if (bytes.size() - pos - 9 < len) {
            rec.cut = "a chunk is cut short at byte " + std::to_string(pos);
            break;
        }
        const auto payload = bytes.subspan(pos + 5, len);
        Decoder crcDec(bytes.subspan(pos + 5 + len, 4));
        const std::uint32_t stored = crcDec.U32();
        // Continues the checksum from kind and length into the payload, the same way Write
        // computed it.
        if (Crc32(payload, Crc32(bytes.subspan(pos, 5))) != stored) {
            rec.cut = "the chunk at byte " + std::to_string(pos) + " fails its checksum";
            break;
        }
        if (++chunks > MaxChunks) {
            rec.cut = "more than " + std::to_string(MaxChunks) + " chunks";
            break;
        }
        const auto kind = static_cast<ChunkKind>(kindByte);
        if (kindByte < 1 || kindByte > static_cast<std::uint8_t>(ChunkKind::End)) {
            rec.cut = "the chunk at byte " + std::to_string(pos) + " has unknown kind " + std::to_string(kindByte);
            break;
        }
        if (kind == ChunkKind::Header) {
            // A second header would overwrite the first, so it ends reading before it is decoded.
            if (sawHeader) {
                rec.cut = "a second header at byte " + std::to_string(pos);
                break;
            }
            sawHeader = true;
        }
        // Starts from the highest frame seen so far, so that a chunk without a frame number, such
        // as Env, is listed under that frame in sizes.
        std::uint64_t at = frame;
        if (!decodeInto(rec, kind, payload, at)) {
            rec.cut = "the " + std::string(KindName(kind)) + " chunk at byte " + std::to_string(pos) + " does not decode";
            break;
        }
        // Only a Digest moves lastFrame. If the file breaks off after the Input of frame 8 but
        // before its Digest, lastFrame stays 7 and the frame 8 records are dropped below, though
        // their entries in sizes remain.
        if (kind == ChunkKind::Digest) rec.lastFrame = at;
        if (at > frame) frame = at;
        rec.sizes.push_back({at, kind, len});
        pos += 9 + len;
    }
    if (!sawHeader) throw std::runtime_error("the recording has no header" + (rec.cut.empty() ? "" : " (" + rec.cut + ")"));
    const std::uint64_t last = rec.lastFrame;
    dropAfter(rec.frames, last);
    dropAfter(rec.inputs, last);
    dropAfter(rec.sockets, last);
    dropAfter(rec.web, last);
    dropAfter(rec.platform, last);
    dropAfter(rec.digests, last);
    // Reading does not stop at an End chunk, so damage found after one takes back the normal
    // ending.
    if (!rec.cut.empty()) rec.ended = false;
    return rec;
}

Recording ReadFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw std::runtime_error("cannot read " + path + ": " + ec.message());
    // Checked before the buffer is allocated, as the buffer is as large as the file.
    if (size > MaxFileBytes) throw std::runtime_error(path + " is larger than " + std::to_string(MaxFileBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Trims the buffer to what was really read, so if the file shrank since its size was taken,
    // Parse sees a short file and not trailing zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return Parse(bytes);
}

}  // namespace Tech::Velmo::Host::Session

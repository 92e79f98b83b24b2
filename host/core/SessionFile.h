#pragma once
// Session recordings (.vrec): the file a recorded run writes as it goes and
// a replay reads back. Layout (all integers little-endian):
//
//   "VELMOREC" u32 version
//   chunk*:  u8 kind, u32 length, payload[length], u32 CRC-32 of kind, length and payload
//
// A chunk that is cut short or fails its checksum ends the file: a client
// killed mid-write leaves everything before it readable. A frame is whole
// once its Digest chunk is there; the reader reports the last whole frame.
// Every size the file claims is checked against the caps below before
// anything is allocated.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Export.h"
#include "host/input/Input.h"

namespace Tech::Velmo::Host::Session {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char Magic[8] = {'V', 'E', 'L', 'M', 'O', 'R', 'E', 'C'};
inline constexpr std::uint32_t Version = 1;
inline constexpr std::uint32_t MaxChunkBytes = 80u << 20;
inline constexpr std::uint64_t MaxFileBytes = 2ull << 30;
inline constexpr std::uint64_t MaxChunks = 50'000'000;
// The data folder a recording keeps (files and bytes), and the text kept per log line.
inline constexpr std::uint64_t MaxDataFolderBytes = 64u << 20;
inline constexpr std::size_t MaxDataFolderFiles = 10000;
inline constexpr std::size_t MaxLogLineBytes = 512;

enum class ChunkKind : std::uint8_t {
    Header = 1,          // JSON: options, install digests
    DataFile = 2,        // the data folder at the start
    Env = 3,             // an environment variable the run read
    Frame = 4,           // a frame's clocks and screen
    Input = 5,           // input applied at a frame
    SocketConnect = 6,   // a dial's outcome
    SocketRead = 7,      // bytes (or the end) a connection received
    SocketText = 8,      // how a connection describes itself
    WebAnswer = 9,       // a web request's answer
    PlatformAnswer = 10, // a platform plug-in answer
    Digest = 11,         // the visible state at the end of a frame
    End = 12,            // the run ended normally
};

VELMO_HOST_API std::string_view KindName(ChunkKind kind);

// Payload encoding: fixed-width integers, doubles and length-prefixed strings.
class VELMO_HOST_API Encoder {
public:
    Encoder& U8(std::uint8_t v);
    Encoder& U32(std::uint32_t v);
    Encoder& U64(std::uint64_t v);
    Encoder& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
    Encoder& F64(double v);
    Encoder& Str(std::string_view s);
    Encoder& Blob(std::span<const std::uint8_t> b);
    Bytes& Out() { return out_; }

private:
    Bytes out_;
};

// Reads what Encoder wrote; any read past the end marks it failed and returns zeros.
class VELMO_HOST_API Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
    double F64();
    std::string Str();
    Bytes Blob();
    // True when every read fitted and the payload was used up.
    bool Done() const { return ok_ && pos_ == in_.size(); }
    bool Ok() const { return ok_; }

private:
    bool take(std::size_t n);
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

VELMO_HOST_API std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// Appends chunks to a file and pushes each frame to the kernel as it ends.
class VELMO_HOST_API Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool Open(const std::string& path, std::string& error);
    void Write(ChunkKind kind, std::span<const std::uint8_t> payload);
    void Flush();
    void Close();
    bool Failed() const { return failed_; }
    std::uint64_t BytesWritten() const { return written_; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::uint64_t written_ = 0;
};

// --- The decoded recording ---

struct FrameClock {
    std::uint64_t frame = 0;
    double monotonic = 0;
    std::int64_t wallNanos = 0;  // since the Unix epoch
    std::int32_t width = 0, height = 0;
    float dpi = 0;
};
struct InputRecord {
    std::uint64_t frame = 0;
    InjectedInput input;
};
struct SocketRecord {
    ChunkKind kind = ChunkKind::SocketRead;  // SocketConnect, SocketRead or SocketText
    std::uint64_t frame = 0;
    std::int32_t connId = 0;
    std::int32_t error = 0;
    std::string category;  // of the error: "system", "asio.misc", ...
    Bytes data;            // SocketRead: the bytes
    std::string text;      // SocketText
};
struct WebRecord {
    std::uint64_t frame = 0;
    std::uint32_t index = 0;  // the run's n-th remote request
    std::string method, url;
    std::string requestBody;  // secrets redacted unless recorded with them
    std::int64_t responseCode = 0;
    std::uint8_t result = 0;  // WebRequestResult
    std::string error;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
};
struct PlatformValue {
    enum class Type : std::uint8_t { Null, String, Int, Bool };
    Type type = Type::Null;
    std::string text;
    std::int32_t number = 0;
    bool flag = false;
};
struct PlatformRecord {
    std::uint64_t frame = 0;
    std::string answer;
    std::vector<PlatformValue> values;
};
struct DigestRecord {
    std::uint64_t frame = 0;
    // Scene entries ("Main/UpdateView/Title", field) that changed since the
    // last frame; an absent value: the entry is gone.
    std::vector<std::pair<std::string, std::optional<std::string>>> scene;
    std::vector<std::string> messages;  // delivered this frame, in order
    std::vector<std::string> logs;      // main-thread log lines, timestamps removed
};
struct DataFileRecord {
    std::string path;  // relative, '/' separated
    Bytes bytes;
};

struct Recording {
    std::string header;  // JSON text
    std::vector<DataFileRecord> dataFiles;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::vector<FrameClock> frames;
    std::vector<InputRecord> inputs;
    std::vector<SocketRecord> sockets;
    std::vector<WebRecord> web;
    std::vector<PlatformRecord> platform;
    std::vector<DigestRecord> digests;
    bool ended = false;        // the End chunk is there
    std::uint64_t lastFrame = 0;  // the last whole frame
    // Why reading stopped before the end of the file ("" when it did not).
    std::string cut;
    // Payload bytes per chunk kind and frame, for `velmo-tool replay inspect`.
    struct Size {
        std::uint64_t frame;
        ChunkKind kind;
        std::uint32_t bytes;
    };
    std::vector<Size> sizes;
};

// Encodings of the records (the recorder writes them, Read decodes them).
VELMO_HOST_API Bytes Encode(const FrameClock& r);
VELMO_HOST_API Bytes Encode(const InputRecord& r);
VELMO_HOST_API Bytes Encode(const SocketRecord& r);
VELMO_HOST_API Bytes Encode(const WebRecord& r);
VELMO_HOST_API Bytes Encode(const PlatformRecord& r);
VELMO_HOST_API Bytes Encode(const DigestRecord& r);
VELMO_HOST_API Bytes Encode(const DataFileRecord& r);
VELMO_HOST_API Bytes EncodeEnv(std::string_view name, const std::optional<std::string>& value);

// Parses a recording held in memory. Throws std::runtime_error when it is not
// a recording at all (magic, version); a damaged or cut tail ends it quietly
// (see Recording::cut). Records after the last whole frame are dropped.
VELMO_HOST_API Recording Parse(std::span<const std::uint8_t> bytes);
// Reads and parses a file; throws std::runtime_error with the reason.
VELMO_HOST_API Recording ReadFile(const std::string& path);

}  // namespace Tech::Velmo::Host::Session

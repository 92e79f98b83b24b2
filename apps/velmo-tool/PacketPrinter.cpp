#include "apps/velmo-tool/PacketPrinter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "support/Hex.h"
#include "velmo_lite/Utils/Base64Utils.h"
#include "velmo_lite/Utils/DataUtils.h"

namespace velmo::tool {

using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Utils::Base64Utils;

namespace {

constexpr std::size_t kHeaderSize = 24;
// Text gathers up to this much before the writer hands it to the descriptor.
constexpr std::size_t kWriteChunk = std::size_t{256} << 10;
// The pipe size asked for when the output is a pipe.
constexpr int kPipeSize = 1 << 20;
// How long the writer gathers more lines before a write.
constexpr std::chrono::milliseconds kLinger{1};

std::uint32_t loadBig32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

template <std::size_t N>
char* put(char* o, const char (&text)[N]) {
    std::memcpy(o, text, N - 1);
    return o + N - 1;
}

template <class T>
char* putNumber(char* o, T value) {
    return std::to_chars(o, o + 24, value).ptr;
}

// Appends `text` as a JSON string body, escaped as nlohmann's dump does;
// the text is known to be valid UTF-8.
void appendJsonString(std::string& out, std::span<const std::uint8_t> text) {
    std::size_t run = 0;  // start of the bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(reinterpret_cast<const char*>(text.data()) + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default:
                out.append("\\u00", 4);
                Tech::Velmo::Support::AppendHex(out, std::span<const std::uint8_t>(&c, 1));
        }
    }
    out.append(reinterpret_cast<const char*>(text.data()) + run, text.size() - run);
}

// What a body holds: bytes JSON escapes, bytes outside ASCII. One branch-free
// pass, which the compiler can vectorise.
struct BodyKind {
    bool escapes;
    bool nonAscii;
};
BodyKind classify(std::span<const std::uint8_t> body) {
    unsigned esc = 0, high = 0;
    for (const std::uint8_t c : body) {
        esc |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c == '"') | static_cast<unsigned>(c == '\\');
        high |= c;
    }
    return {esc != 0, (high & 0x80) != 0};
}

}  // namespace

std::int32_t ReadWireLength(const std::uint8_t* p) { return static_cast<std::int32_t>(loadBig32(p)); }

WireHeader ReadWireHeader(const std::uint8_t* p) {
    WireHeader h;
    h.length = ReadWireLength(p);
    h.sign = loadBig32(p + 4);
    h.time = static_cast<std::int64_t>((std::uint64_t{loadBig32(p + 8)} << 32) | loadBig32(p + 12));
    h.code = static_cast<std::int32_t>(loadBig32(p + 16));
    h.info = static_cast<std::int32_t>(loadBig32(p + 20));
    return h;
}

void AppendPacketLine(std::string& out, const WireHeader& h, std::span<const std::uint8_t> body) {
    // The fixed fields: at most 70 bytes of names and 5 numbers of at most 20 digits.
    char head[192];
    char* o = head;
    o = put(o, "{\"length\":");
    o = putNumber(o, h.length);
    o = put(o, ",\"sign\":");
    o = putNumber(o, h.sign);
    o = put(o, ",\"time\":");
    o = putNumber(o, h.time);
    o = put(o, ",\"code\":");
    o = putNumber(o, h.code);
    o = put(o, ",\"info\":");
    o = putNumber(o, h.info);
    o = put(o, ",\"data_base64\":\"");
    const auto headSize = static_cast<std::size_t>(o - head);
    const std::size_t base64Size = Base64Utils::EncodedSize(body.size());
    static constexpr char textKey[] = "\",\"data_text\":\"";
    static constexpr char tail[] = "\"}\n";
    const BodyKind kind = classify(body);
    const bool plain = !kind.escapes && !kind.nonAscii;
    const bool text = !kind.nonAscii || Tech::Velmo::Utils::DataUtils::IsValidUtf8(body);
    // The line up to the text, or all of it when the text is printed as it is.
    const std::size_t at = out.size();
    out.resize(at + headSize + base64Size + (text ? sizeof textKey - 1 : 0) + (plain ? body.size() + sizeof tail - 1 : 0));
    char* w = out.data() + at;
    std::memcpy(w, head, headSize);
    w += headSize;
    Base64Utils::EncodeTo(body, w);
    w += base64Size;
    if (!text) {
        out.append(tail, sizeof tail - 1);
        return;
    }
    std::memcpy(w, textKey, sizeof textKey - 1);
    w += sizeof textKey - 1;
    if (plain) {
        if (!body.empty()) std::memcpy(w, body.data(), body.size());
        std::memcpy(w + body.size(), tail, sizeof tail - 1);
        return;
    }
    appendJsonString(out, body);
    out.append(tail, sizeof tail - 1);
}

void AppendPacketLine(std::string& out, const GameDataPacket& p) {
    const std::span<const std::uint8_t> body =
        p.Data ? std::span<const std::uint8_t>(*p.Data) : std::span<const std::uint8_t>();
    AppendPacketLine(out, WireHeader{p.DataSize(), p.Sign, p.Time, p.Code, p.Info}, body);
}

void PrintPacketLine(const GameDataPacket& p) {
    std::string line;
    AppendPacketLine(line, p);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void PrintJsonLine(const nlohmann::ordered_json& j) {
    const std::string line = j.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

namespace {

// A header field of a JSON packet line into `out` (0 when missing). The JSON
// library would convert an out-of-range or fractional number silently
// (4294967297 to 1, -1 to 4294967295), so only integers that fit are taken.
template <class T>
bool headerField(const nlohmann::ordered_json& j, const char* name, T& out, std::string& error) {
    const auto it = j.find(name);
    if (it == j.end()) {
        out = 0;
        return true;
    }
    bool fits = false;
    if (it->is_number_unsigned()) {
        fits = it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    } else if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        fits = std::is_signed_v<T> ? v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                         v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
                                   : v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
    }
    if (!fits) {
        error = std::string(name) + ": want an integer from " + std::to_string(std::numeric_limits<T>::min()) +
                " to " + std::to_string(std::numeric_limits<T>::max()) + ", got " + it->dump();
        return false;
    }
    out = it->get<T>();
    return true;
}

}  // namespace

std::optional<GameDataPacket> PacketFromJsonLine(const std::string& line, std::string& error) {
    try {
        const auto j = nlohmann::ordered_json::parse(line);
        if (!j.is_object()) {
            error = "not a JSON object";
            return std::nullopt;
        }
        GameDataPacket p;
        if (!headerField(j, "sign", p.Sign, error) || !headerField(j, "time", p.Time, error) ||
            !headerField(j, "code", p.Code, error) || !headerField(j, "info", p.Info, error))
            return std::nullopt;
        if (j.contains("data_text")) {
            p.SetStringData(j["data_text"].get<std::string>());
        } else if (j.contains("data_base64")) {
            auto body = Base64Utils::Decode(j["data_base64"].get<std::string>());
            if (!body) {
                error = "bad data_base64";
                return std::nullopt;
            }
            p.Data = std::move(*body);
        } else {
            p.Data = Tech::Velmo::Net::Bytes{};
        }
        return p;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

PacketPrinter::PacketPrinter(int fd, std::size_t maxQueued)
    : fd_(fd), maxQueued_(maxQueued == 0 ? 1 : maxQueued) {
    // A pipe of the default 64 KiB takes less than a millisecond of lines at
    // full speed: the writer and the reader would take turns waking each
    // other several times per write. A larger pipe (where allowed) takes a
    // whole write; other outputs refuse the call, which changes nothing.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) && ::fcntl(fd_, F_GETPIPE_SZ) < kPipeSize)
        ::fcntl(fd_, F_SETPIPE_SZ, kPipeSize);
    writer_ = std::thread([this] { run(); });
}

PacketPrinter::~PacketPrinter() { Finish(); }

void PacketPrinter::Add(std::span<const std::uint8_t> packets) {
    if (packets.empty()) return;
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    // Over the cap the writer is woken at once and the producer waits for room.
    while (queued_.size() >= maxQueued_ && !stopping_) {
        ready_ = true;
        writerWake_.notify_one();
        room_.wait(lock);
    }
    queued_.insert(queued_.end(), packets.begin(), packets.end());
    if (queued_.size() >= maxQueued_) {
        ready_ = true;
        writerWake_.notify_one();
    }
}

void PacketPrinter::Publish() {
    const std::lock_guard lock(mutex_);
    if (queued_.empty() || ready_) return;
    ready_ = true;
    // A lingering writer takes it when its moment is over.
    if (!lingering_) writerWake_.notify_one();
}

void PacketPrinter::Finish() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        ready_ = true;
    }
    writerWake_.notify_one();
    room_.notify_all();
    if (writer_.joinable()) writer_.join();
}

bool PacketPrinter::Failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

void PacketPrinter::run() {
    // The writer is throughput work: as a batch thread its wake-ups do not
    // preempt the server's network thread. Refused: it runs as it is.
    const sched_param batch{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
    std::vector<std::uint8_t> packets;
    std::string text;
    std::unique_lock lock(mutex_);
    // Formats what is queued into `text`; the lock is released meanwhile.
    auto take = [&] {
        packets.swap(queued_);
        ready_ = false;
        lock.unlock();
        room_.notify_all();
        print(packets, text);
        packets.clear();
        lock.lock();
    };
    for (;;) {
        writerWake_.wait(lock, [this] { return (ready_ && !queued_.empty()) || stopping_; });
        if (queued_.empty()) return;  // stopping, and everything is out
        take();
        // What arrives in the next moment goes into the same write: one write
        // (and one wake-up of the reader) per moment, not per round of the server.
        if (!stopping_ && text.size() < kWriteChunk) {
            lingering_ = true;
            writerWake_.wait_for(lock, kLinger, [this] { return stopping_ || queued_.size() >= maxQueued_; });
            lingering_ = false;
            if (!queued_.empty()) take();
        }
        lock.unlock();
        writeAll(text);
        text.clear();
        // A huge line must not keep its memory for good.
        if (text.capacity() > 4 * kWriteChunk) std::string().swap(text);
        lock.lock();
    }
}

void PacketPrinter::print(const std::vector<std::uint8_t>& packets, std::string& text) {
    std::size_t at = 0;
    while (at + kHeaderSize <= packets.size()) {
        const WireHeader h = ReadWireHeader(packets.data() + at);
        const auto size = static_cast<std::size_t>(h.length);
        if (h.length < 0 || size > packets.size() - at - kHeaderSize) break;  // not whole: the caller's fault
        AppendPacketLine(text, h, std::span<const std::uint8_t>(packets.data() + at + kHeaderSize, size));
        at += kHeaderSize + size;
        if (text.size() >= kWriteChunk) {
            writeAll(text);
            text.clear();
        }
    }
}

void PacketPrinter::writeAll(const std::string& text) {
    if (failed_) return;  // only this thread sets it
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::lock_guard lock(mutex_);
            failed_ = true;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace velmo::tool

/*
 * Brings whole inputs into memory and sends text and JSON out through one buffer. The three Read
 * functions share a capped read loop that grows its buffer as data arrives, while MappedInput maps
 * a regular file and leaves other cases to them. JsonWriter passes its tokens to OutWriter, which
 * holds them until the buffer runs out of room, Flush is called or the writer is destroyed. A
 * failed write is remembered: later output is dropped and Flush returns false.
 */
#include "apps/velmo-tool/ToolIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "support/Hex.h"
#include "velmo_lite/Algo/Utf8Text.h"

namespace velmo::tool {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// A cap of 1 << 30 reads "1024 MiB"; one that is not a whole number of MiB, such as 1500, is given
// in bytes.
std::string tooLarge(std::size_t cap) {
    if (cap % (std::size_t{1} << 20) == 0) return "larger than " + std::to_string(cap >> 20) + " MiB";
    return "larger than " + std::to_string(cap) + " bytes";
}

// Reads `fd` to its end into `out` (a string or a byte vector), in blocks of
// at least kBlock bytes.
template <class Buffer>
bool readAll(int fd, Buffer& out, std::size_t cap, std::string& error) {
    struct stat st {};
    // The size is only a hint for failing early and reserving. Pipes have none, and a file can
    // grow while it is read, so the loop checks the cap again.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::uintmax_t>(st.st_size);
        if (size > cap) {
            error = tooLarge(cap);
            return false;
        }
        // The spare byte leaves room for the final read that returns 0. Without it, a full 5 MiB
        // buffer would be enlarged just to find the end.
        out.reserve(static_cast<std::size_t>(size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > cap) break;
            // Stopping at cap + 1 lets one excess byte show itself: with a cap of 10 the buffer
            // holds 11, so 10 bytes then end of input pass and 11 fail.
            out.resize(std::min(std::max({out.capacity(), 2 * used, used + kBlock}), cap + 1));
        }
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(out.data()) + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > cap) break;
    }
    if (used > cap) {
        error = tooLarge(cap);
        return false;
    }
    out.resize(used);
    return true;
}

}  // namespace

MappedInput::MappedInput(int fd, std::size_t cap) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > cap) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
    // Set only once the mapping exists; each early return leaves data_ null, so Mapped() is false
    // and the destructor unmaps nothing.
    data_ = p;
    size_ = static_cast<std::size_t>(size);
}

MappedInput::~MappedInput() {
    if (data_) ::munmap(data_, size_);
}

std::optional<std::string> ReadFd(int fd, std::string& error, std::size_t cap) {
    std::string out;
    if (!readAll(fd, out, cap, error)) return std::nullopt;
    return out;
}

std::optional<std::string> ReadStdin(std::string& error, std::size_t cap) { return ReadFd(0, error, cap); }

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path, std::string& error, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // The error text is taken from errno inside readAll, before close can change it, and the
    // descriptor is closed on both outcomes.
    const bool ok = readAll(fd, bytes, cap, error);
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

OutWriter::OutWriter(int fd) : fd_(fd), buf_(new char[kCapacity]) {}

// The result of this Flush is lost, so a caller that must know about write errors calls Flush
// first. The descriptor stays open.
OutWriter::~OutWriter() {
    Flush();
    delete[] buf_;
}

bool OutWriter::Flush() {
    drain();
    return !failed_;
}

void OutWriter::drain() {
    if (used_ > 0) writeAll(buf_, used_);
    // Reset even after a failed write, because Put and writeLong rely on an empty buffer after
    // draining.
    used_ = 0;
}

void OutWriter::writeLong(std::string_view text) {
    // Earlier text must leave first to keep the order. With 60000 bytes held, a 10000-byte text
    // does not fit in the remaining 5536, so the buffer is drained and the text starts a new one;
    // 64 KiB or more skips the buffer.
    drain();
    if (text.size() < kCapacity) {
        text.copy(buf_, text.size());
        used_ = text.size();
    } else {
        writeAll(text.data(), text.size());
    }
}

void OutWriter::writeAll(const char* data, std::size_t size) {
    // A write may accept only part of the data, so the loop advances until nothing is left or an
    // error sets failed_.
    while (size > 0 && !failed_) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

namespace {
// 0: the byte prints as itself; 1: it is escaped; 2: it starts or continues
// a multi-byte sequence, which must be well-formed to print as itself.
struct JsonByteClass {
    unsigned char of[256] = {};
    constexpr JsonByteClass() {
        for (int c = 0; c < 0x20; ++c) of[c] = 1;
        of[static_cast<unsigned char>('"')] = 1;
        of[static_cast<unsigned char>('\\')] = 1;
        for (int c = 0x80; c < 0x100; ++c) of[c] = 2;
    }
};
constexpr JsonByteClass kJsonBytes;
}  // namespace

void JsonWriter::String(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && kJsonBytes.of[p[i]] == 0) ++i;
    if (i == n) {
        // The common cell: nothing to escape.
        out_.Put('"');
        out_.Write(s);
        out_.Put('"');
        return;
    }
    // Checking can start at i because the bytes before it are all plain ASCII, so no multi-byte
    // sequence is cut.
    if (!Tech::Velmo::Algo::String::Utf8Text::IsValid(s.substr(i))) {
        // Rare: let the JSON library place the replacement characters.
        out_.Write(nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    out_.Put('"');
    // start marks the first byte not yet written. For a"b the loop writes a, then the escaped
    // quote, and the tail write adds b.
    std::size_t start = 0;
    for (; i < n; ++i) {
        const unsigned char c = p[i];
        if (kJsonBytes.of[c] != 1) continue;
        out_.Write(s.substr(start, i - start));
        start = i + 1;
        switch (c) {
            case '"': out_.Write("\\\""); break;
            case '\\': out_.Write("\\\\"); break;
            case '\b': out_.Write("\\b"); break;
            case '\f': out_.Write("\\f"); break;
            case '\n': out_.Write("\\n"); break;
            case '\r': out_.Write("\\r"); break;
            case '\t': out_.Write("\\t"); break;
            default: {
                std::string esc = "\\u00";
                Tech::Velmo::Support::AppendHex(esc, std::span<const std::uint8_t>(&c, 1));
                out_.Write(esc);
            }
        }
    }
    out_.Write(s.substr(start));
    out_.Put('"');
}

void JsonWriter::Int(long long v) {
    // The longest 64-bit value, with its sign, takes 20 characters, so the conversion always fits.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.Write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace velmo::tool

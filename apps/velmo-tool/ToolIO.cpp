#include "apps/velmo-tool/ToolIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "velmo_lite/Algo/Utf8Text.h"

namespace velmo::tool {

namespace {

constexpr std::size_t kBlock = 1 << 20;

std::string tooLarge(std::size_t cap) { return "larger than " + std::to_string(cap >> 20) + " MiB"; }

// Reads `fd` to its end into `out`, in blocks of at least kBlock bytes.
bool readAll(int fd, std::string& out, std::size_t cap, std::string& error) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::uintmax_t>(st.st_size);
        if (size > cap) {
            error = tooLarge(cap);
            return false;
        }
        out.reserve(static_cast<std::size_t>(size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > cap) break;
            out.resize(std::min(std::max({out.capacity(), 2 * used, used + kBlock}), cap + 1));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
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

std::optional<std::string> ReadStdin(std::string& error, std::size_t cap) {
    std::string out;
    if (!readAll(0, out, cap, error)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path, std::string& error, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    const bool ok = readAll(fd, text, cap, error);
    ::close(fd);
    if (!ok) return std::nullopt;
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

OutWriter::OutWriter(int fd) : fd_(fd), buf_(new char[kCapacity]) {}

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
    used_ = 0;
}

void OutWriter::writeLong(std::string_view text) {
    drain();
    if (text.size() < kCapacity) {
        text.copy(buf_, text.size());
        used_ = text.size();
    } else {
        writeAll(text.data(), text.size());
    }
}

void OutWriter::writeAll(const char* data, std::size_t size) {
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

void JsonWriter::String(std::string_view s) {
    // Bytes that print as themselves: printable ASCII but the quote and the
    // backslash, and every byte of well-formed multi-byte UTF-8.
    bool ascii = true;
    for (const char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii && !Tech::Velmo::Algo::String::Utf8Text::IsValid(s)) {
        // Rare: let the JSON library place the replacement characters.
        out_.Write(nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    out_.Put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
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
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out_.Write(std::string_view(esc, 6));
            }
        }
    }
    out_.Write(s.substr(start));
    out_.Put('"');
}

void JsonWriter::Int(long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.Write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace velmo::tool

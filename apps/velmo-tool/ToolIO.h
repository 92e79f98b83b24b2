#pragma once
// Input and output for the tool's subcommands: whole inputs read in large
// blocks (with a size cap, since the tool reads whatever it is given),
// standard output through one buffer, and JSON written straight from the
// values where no tree is needed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::tool {

// Largest input the tool reads into memory.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// All of standard input; nullopt with `error` set when it cannot be read or
// is larger than `cap`.
std::optional<std::string> ReadStdin(std::string& error, std::size_t cap = kMaxInputBytes);
// The same for any readable file descriptor (a pipe, a file), read to its end.
std::optional<std::string> ReadFd(int fd, std::string& error, std::size_t cap = kMaxInputBytes);

// A regular file open on `fd` (standard input redirected from a file, say)
// mapped read-only instead of copied: no copy and no fresh pages for a big
// input. Empty (Mapped() false) when `fd` is not a regular file, is empty,
// is larger than `cap` or cannot be mapped; the caller then reads it.
class MappedInput {
public:
    explicit MappedInput(int fd, std::size_t cap = kMaxInputBytes);
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();
    bool Mapped() const { return data_ != nullptr; }
    std::string_view Text() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// A whole file; nullopt with `error` set when it cannot be read or is larger than `cap`.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path, std::string& error,
                                                  std::size_t cap = kMaxInputBytes);

// Buffered writes to a file descriptor (standard output by default). Write
// errors are remembered; Flush reports them.
class OutWriter {
public:
    explicit OutWriter(int fd = 1);
    OutWriter(const OutWriter&) = delete;
    OutWriter& operator=(const OutWriter&) = delete;
    ~OutWriter();

    void Write(std::string_view text) {
        if (text.size() <= kCapacity - used_) {
            text.copy(buf_ + used_, text.size());
            used_ += text.size();
        } else {
            writeLong(text);
        }
    }
    void Put(char c) {
        if (used_ == kCapacity) drain();
        buf_[used_++] = c;
    }
    // Writes out what is buffered; false when any write has failed.
    bool Flush();
    // Drops what is buffered and not yet written (output abandoned after an error).
    void Discard() { used_ = 0; }

private:
    static constexpr std::size_t kCapacity = 64 * 1024;
    void writeLong(std::string_view text);
    void drain();
    void writeAll(const char* data, std::size_t size);

    int fd_;
    bool failed_ = false;
    std::size_t used_ = 0;
    char* buf_;
};

// JSON tokens written straight to an OutWriter, compact, the way
// nlohmann::json's dump(-1) with invalid UTF-8 replaced prints them.
class JsonWriter {
public:
    explicit JsonWriter(OutWriter& out) : out_(out) {}
    void String(std::string_view s);
    void Int(long long v);
    void Null() { out_.Write("null"); }
    void Raw(std::string_view text) { out_.Write(text); }
    void Put(char c) { out_.Put(c); }
    // A separator before every element but the first of a container.
    void Comma(bool& first) {
        if (!first) out_.Put(',');
        first = false;
    }

private:
    OutWriter& out_;
};

}  // namespace velmo::tool

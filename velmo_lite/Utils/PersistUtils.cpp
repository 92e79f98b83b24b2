#include "velmo_lite/Utils/PersistUtils.h"

#include <fcntl.h>
#include <unistd.h>
#include <utf8.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/DurableFile.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/StringUtils.h"

namespace Tech::Velmo::Utils {

using Logger::Log;
namespace fs = std::filesystem;

namespace {

// Atomic, so a hook can be set while another thread writes. replaceAtomically loads it once, so
// the pointer it tests is the pointer it calls.
std::atomic<PersistUtils::BeforeReplaceHook> beforeReplace{nullptr};

// A byte array is shown by its type name only, never by its bytes.
std::string_view shown(const PersistUtils::Bytes* bytes) {
    return bytes ? "Bytes" : "";
}

// Save texts are the player's data: a log shows their size, never their content.
std::string sizeOf(std::string_view text) {
    return "(" + std::to_string(text.size()) + " bytes)";
}

// Picks where in the key the scrambling of this name starts, so a file read back under another
// name normally fails its check. For "a" the hash is 97, and a key of 10 bytes starts at index 7.
// k must not be zero; callers reject an empty key first.
std::uint32_t offsetOf(std::string_view name, std::size_t k) {
    const std::int32_t h = StringUtils::IntHash(name);
    // The magnitude as an unsigned 32-bit value, so INT32_MIN gives 2^31.
    const std::uint32_t mag = h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
    return static_cast<std::uint32_t>(mag % k);
}

// XOR undoes itself, so the same call with the same key and start both scrambles and unscrambles.
// s must be below key.size(), because key[j] is read before the wrap test. With 3 key bytes and s
// = 2 the indices run 2, 0, 1, 2.
void scramble(std::uint8_t* data, std::size_t n, const PersistUtils::Bytes& key, std::uint32_t s) {
    const std::size_t k = key.size();
    std::size_t j = s;
    for (std::size_t i = 0; i < n; ++i) {
        data[i] ^= key[j];
        if (++j == k) j = 0;
    }
}

// Valid text comes back byte for byte; invalid sequences are replaced, so the caller gets valid
// UTF-8 even from a damaged file.
std::string decodeUtf8(const std::uint8_t* begin, const std::uint8_t* end) {
    std::string text(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(end));
    if (!utf8::is_valid(text.begin(), text.end())) {
        std::string fixed;
        utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(fixed));
        return fixed;
    }
    return text;
}

[[noreturn]] void throwErrno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}


// Temporaries this process is writing now, and the folders already swept.
struct TempRegistry {
    std::mutex lock;
    // The folder can be left out because the counter keeps names unique within the process.
    std::set<std::string> inFlight;  // file names
    // Kept as spelled by the caller, so "save" and "save/" count as two folders and are swept once
    // each.
    std::set<std::string> swept;     // folders
};
// Never destroyed: the persist thread may still be writing while statics end at exit.
TempRegistry& temps() {
    static TempRegistry* r = new TempRegistry;
    return *r;
}

// A temporary's writer is alive when its process exists; ours only while it is in flight.
bool writerAlive(std::string_view name) {
    // Expects a name that passed IsTempFileName, so the text between the marks is digits. In
    // ".a.tmp42_0" tmp is 2 and sep is 8, which leaves "42".
    const std::size_t tmp = name.rfind(".tmp"), sep = name.rfind('_');
    if (tmp == std::string_view::npos || sep == std::string_view::npos || sep < tmp) return false;
    long long pid = 0;
    for (char c : name.substr(tmp + 4, sep - tmp - 4)) {
        pid = pid * 10 + (c - '0');
        // Stopping here keeps a long digit run from overflowing and the value within what the
        // pid_t cast can hold.
        if (pid > 0x7FFFFFFF) return false;
    }
    // kill treats 0 and negative numbers as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // kill would succeed for our own pid, so the registry decides instead. This exposes a leftover
    // from an earlier process that had the same pid.
    if (pid == ::getpid()) {
        std::lock_guard<std::mutex> g(temps().lock);
        return temps().inFlight.count(std::string(name)) > 0;
    }
    // Signal 0 delivers nothing and just tests for existence. EPERM means the process exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the folder's temporaries left by killed writes, once per folder per process.
// A live process's temporary stays unless it is over an hour old (its pid was reused).
void sweepStaleTemporaries(std::string_view path) {
    const std::string dir = path.empty() ? std::string(".") : std::string(path);
    {
        // The lock ends with this block because the removal below takes the same non-recursive
        // mutex in writerAlive and would otherwise deadlock.
        std::lock_guard<std::mutex> g(temps().lock);
        if (!temps().swept.insert(dir).second) return;
    }
    PersistUtils::RemoveStaleTemporaries(dir);
}

}  // namespace

void PersistUtils::RemoveStaleTemporaries(std::string_view path) {
    const std::string dir = path.empty() ? std::string(".") : std::string(path);
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // The error_code forms make this best effort: a missing or unreadable folder ends the loop
    // without an exception.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!PersistUtils::IsTempFileName(name)) continue;
        std::error_code e2;
        // is_regular_file follows links, so links need their own test to be left alone.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        const auto age = now - fs::last_write_time(it->path(), e2);
        // A file is kept when it is fresh and its writer lives. One minute old with a dead pid
        // goes at once; two hours old goes even if the pid exists.
        if (!e2 && writerAlive(name) && age < std::chrono::hours(1)) continue;
        if (fs::remove(it->path(), e2)) Log::Info("Removed stale temporary file : {0}", it->path().string());
    }
}

namespace {

// Marks a temporary in flight for its lifetime, so the sweep of another thread leaves it alone.
class InFlight {
public:
    explicit InFlight(std::string name) : name_(std::move(name)) {
        std::lock_guard<std::mutex> g(temps().lock);
        temps().inFlight.insert(name_);
    }
    ~InFlight() {
        std::lock_guard<std::mutex> g(temps().lock);
        temps().inFlight.erase(name_);
    }
    // A copy's destructor would erase the name while the original write is still running.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::string name_;
};

void replaceAtomically(std::string_view path, std::string_view name, const PersistUtils::Bytes& bytes) {
    sweepStaleTemporaries(path);
    const std::string file = PersistUtils::JoinPath(path, name);
    Support::DurableWriteOptions options;
    options.TempFile = Support::TempNameFor(file).string();
    if (auto hook = beforeReplace.load()) options.BeforeReplace = hook;
    const InFlight inFlight(fs::path(options.TempFile).filename().string());
    const auto failure = Support::WriteFileDurably(file, {bytes}, options);
    if (!failure) return;
    switch (failure->Step) {
        case Support::DurableStep::Create: throwErrno(failure->Errno, "cannot create " + failure->TempFile);
        case Support::DurableStep::Write: throwErrno(failure->Errno, "cannot write " + failure->TempFile);
        case Support::DurableStep::Flush: throwErrno(failure->Errno, "cannot flush " + failure->TempFile);
        case Support::DurableStep::Close: throwErrno(failure->Errno, "cannot close " + failure->TempFile);
        case Support::DurableStep::Replace: throwErrno(failure->Errno, "cannot replace " + file);
        case Support::DurableStep::SyncFolder: throwErrno(failure->Errno, "cannot flush the folder of " + file);
    }
}

}  // namespace

// "save" and "save/" both give "save/a" for the name "a". An empty path gives the bare name,
// relative to the working directory.
std::string PersistUtils::JoinPath(std::string_view path, std::string_view name) {
    if (path.empty()) return std::string(name);
    std::string out(path);
    if (out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool PersistUtils::IsTempFileName(std::string_view f) {
    // ".<name>.tmp<digits>_<digits>"
    if (f.size() < 8 || f.front() != '.') return false;
    // Parses from the back, so the data name itself may contain dots, underscores or ".tmp". For
    // ".a.tmp42_0" i goes from 10 to 9, past '_' to 8, then to 6, and the four characters before
    // it are ".tmp".
    std::size_t i = f.size();
    auto digitsBack = [&] {
        const std::size_t end = i;
        while (i > 0 && f[i - 1] >= '0' && f[i - 1] <= '9') --i;
        return i < end;
    };
    if (!digitsBack() || i == 0 || f[i - 1] != '_') return false;
    --i;
    if (!digitsBack() || i < 5) return false;
    // The last condition demands a name between the first dot and ".tmp", so "..tmp42_0" is
    // refused.
    return f.substr(i - 4, 4) == ".tmp" && i - 4 > 1;
}

std::string PersistUtils::StagedFileName(std::string_view name) {
    return "." + std::string(name) + ".staged";
}

bool PersistUtils::IsStagedFileName(std::string_view f) {
    constexpr std::string_view suffix = ".staged";
    // The length test demands at least one character between the dot and the suffix.
    return f.size() > suffix.size() + 1 && f.front() == '.' && f.ends_with(suffix);
}

bool PersistUtils::IsReservedFileName(std::string_view f) {
    return IsTempFileName(f) || IsStagedFileName(f) || f == ArchiveUtils::CONVERT_FILE;
}

// Stores the bytes as given, with no key, no check value and no test for reserved names.
void PersistUtils::WriteFileAtomically(std::string_view path, std::string_view name, const Bytes& bytes) {
    replaceAtomically(path, name, bytes);
}

void PersistUtils::SetBeforeReplaceHook(BeforeReplaceHook hook) {
    beforeReplace = hook;
}

std::optional<PersistUtils::Bytes> PersistUtils::WriteData(std::string_view name, std::string_view text,
                                                           const Bytes* key) {
    try {
        if (!key) return Bytes(text.begin(), text.end());
        // The key length is the divisor in offsetOf, so zero must stop here.
        if (key->empty()) throw std::invalid_argument("Key is empty");
        // Taken from the plain text, so a reader can verify the result of its unscrambling.
        const std::int32_t check = StringUtils::IntHash(text);
        Bytes out(4 + text.size());
        const auto c = static_cast<std::uint32_t>(check);
        // Shifts fix the byte order whatever the processor. Text "ab" hashes to 97 * 131 + 98 =
        // 12805, or 0x3205, stored as 05 32 00 00.
        out[0] = static_cast<std::uint8_t>(c);
        out[1] = static_cast<std::uint8_t>(c >> 8);
        out[2] = static_cast<std::uint8_t>(c >> 16);
        out[3] = static_cast<std::uint8_t>(c >> 24);
        std::memcpy(out.data() + 4, text.data(), text.size());
        // The four check bytes stay outside the XOR; text byte 0 meets the key at the start
        // offset.
        scramble(out.data() + 4, text.size(), *key, offsetOf(name, key->size()));
        return out;
    } catch (const std::exception& e) {
        Log::Error(std::current_exception(), "WriteData() error : {0}, name={1}, text={2}, key={3}", e.what(),
                   name, sizeOf(text), shown(key));
        return std::nullopt;
    }
}

std::optional<std::string> PersistUtils::ReadData(Bytes* bytes, std::string_view name, const Bytes* key) {
    if (!bytes) return std::nullopt;
    try {
        // Without a key there is no check value, so damaged bytes still give a text.
        if (!key) return decodeUtf8(bytes->data(), bytes->data() + bytes->size());
        if (key->empty()) throw std::invalid_argument("Key is empty");
        // Keeps size() - 4 below from wrapping around. Exactly four bytes stand for an empty text,
        // whose hash is 0.
        if (bytes->size() < 4) throw std::invalid_argument("Data is shorter than its 4-byte check");
        // A second keyed call on the same buffer would scramble it again, so a caller who needs
        // the file's bytes must keep a copy.
        scramble(bytes->data() + 4, bytes->size() - 4, *key, offsetOf(name, key->size()));
        std::string text = decodeUtf8(bytes->data() + 4, bytes->data() + bytes->size());
        const std::int32_t stored = static_cast<std::int32_t>(
            static_cast<std::uint32_t>((*bytes)[0]) | (static_cast<std::uint32_t>((*bytes)[1]) << 8) |
            (static_cast<std::uint32_t>((*bytes)[2]) << 16) |
            (static_cast<std::uint32_t>((*bytes)[3]) << 24));
        // A wrong key, another name or changed bytes normally show up here as a different hash.
        const std::int32_t actual = StringUtils::IntHash(text);
        if (actual != stored) {
            Log::Error("Data check error {0} != {1}", actual, stored);
            return std::nullopt;
        }
        return text;
    } catch (const std::exception& e) {
        Log::Error(std::current_exception(), "ReadData() error : {0}, name={1}, bytes={2}, key={3}", e.what(),
                   name, shown(bytes), shown(key));
        return std::nullopt;
    }
}

bool PersistUtils::WriteDataFile(std::string_view path, std::string_view name, std::string_view text,
                                 const Bytes* key) {
    try {
        // A reserved name would be swept away or skipped as a leftover, never read back.
        if (IsReservedFileName(name))
            throw std::invalid_argument("the name is reserved for temporary and staged files");
    } catch (const std::exception& e) {
        Log::Error(std::current_exception(),
                   "Save data file error : {0}, path={1}, name={2}, text={3}, key={4}", e.what(), path, name,
                   sizeOf(text), shown(key));
        return false;
    }
    // WriteData logs its own failure, so nothing is added here.
    const std::optional<Bytes> bytes = WriteData(name, text, key);
    if (!bytes) return false;
    try {
        const std::string file = JoinPath(path, name);
        Log::Debug("({0} bytes) -> {1}", bytes->size(), file);
        replaceAtomically(path, name, *bytes);
        return true;
    } catch (const std::exception& e) {
        Log::Error(std::current_exception(),
                   "Save data file error : {0}, path={1}, name={2}, text={3}, key={4}", e.what(), path, name,
                   sizeOf(text), shown(key));
        return false;
    }
}

std::optional<std::string> PersistUtils::ReadDataFile(std::string_view path, std::string_view name,
                                                      const Bytes* key) {
    const std::string file = JoinPath(path, name);
    try {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            Log::Error("Cannot find data : {0}", file);
            return std::nullopt;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throwErrno(errno, "cannot open " + file);
        Bytes bytes;
        // The inner handler closes the descriptor before the outer one logs and turns the
        // exception into an absent value.
        try {
            std::uint8_t buf[65536];
            for (;;) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    throwErrno(errno, "cannot read " + file);
                }
                if (r == 0) break;
                bytes.insert(bytes.end(), buf, buf + r);
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        // Tested ahead of ReadData so that the log names the file. Without a key an empty file is
        // valid and gives an empty text.
        if (key && bytes.size() <= 3) {
            Log::Error("Bad data size {0} : {1}", bytes.size(), file);
            return std::nullopt;
        }
        Log::Debug("({0} bytes) <- {1}", bytes.size(), file);
        return ReadData(&bytes, name, key);
    } catch (const std::exception& e) {
        Log::Error(std::current_exception(), "Read data file error : {0}, path={1}, name={2}, key={3}",
                   e.what(), path, name, shown(key));
        return std::nullopt;
    }
}

// A null key means plain text on that side, so a null oldKey adds scrambling and a null newKey
// removes it. The name must be the one the bytes were written under. With an old key, the input
// buffer is left unscrambled afterwards.
std::optional<PersistUtils::Bytes> PersistUtils::ChangeDataKey(Bytes* bytes, std::string_view name,
                                                               const Bytes* oldKey, const Bytes* newKey) {
    if (!bytes) return std::nullopt;
    if (oldKey && bytes->size() < 4) {
        Log::Error("Bad data size : {0}", bytes->size());
        return std::nullopt;
    }
    const std::optional<std::string> text = ReadData(bytes, name, oldKey);
    if (!text) return std::nullopt;
    return WriteData(name, *text, newKey);
}

}  // namespace Tech::Velmo::Utils

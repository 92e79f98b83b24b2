#pragma once
// The one way a file is replaced on disk. The bytes go to a temporary file
// beside the target, are written in full and flushed to the device; the
// temporary is renamed over the target and the folder is flushed, so a crash
// leaves the old file or the new one, never a mix and never half a file.
//
//     using namespace Tech::Velmo::Support;
//     if (auto failure = WriteFileDurably("save/a.json", {AsBytes(text)}))
//         report(failure->Describe());
//
// Nothing is logged here: each library words its own failures. A failure
// before the rename removes the temporary and leaves the target untouched.
// Header only, like LazyLibrary.h: host/ and velmo_lite may not depend on each
// other, and both write files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Tech::Velmo::Support {

// The step of a durable write that failed.
enum class DurableStep { Create, Write, Flush, Close, Replace, SyncFolder };

struct DurableWriteError {
    DurableStep Step = DurableStep::Create;
    int Errno = 0;
    std::string TempFile;  // the temporary (removed unless Step is SyncFolder)
    std::string Target;

    // "cannot create <temp>: <reason>", "cannot replace <target>: <reason>", ...
    std::string Describe() const {
        const char* what = "cannot create ";
        const std::string* path = &TempFile;
        switch (Step) {
            case DurableStep::Create: break;
            case DurableStep::Write: what = "cannot write "; break;
            case DurableStep::Flush: what = "cannot flush "; break;
            case DurableStep::Close: what = "cannot close "; break;
            case DurableStep::Replace: what = "cannot replace "; path = &Target; break;
            case DurableStep::SyncFolder: what = "cannot flush the folder of "; path = &Target; break;
        }
        return what + *path + ": " + std::strerror(Errno);
    }
};

// Writes the content into an open file; 0 or an errno value.
using DurableFill = std::function<int(int fd)>;

struct DurableWriteOptions {
    // The temporary's full name; empty: TempNameFor(target).
    std::string TempFile;
    // Permissions of the new file (before the umask). 0600 keeps a private
    // key unreadable by others from its first byte on.
    mode_t Mode = 0666;
    // Called after the temporary is flushed and closed, just before it
    // replaces the target (crash tests stop the process there).
    std::function<void(const std::string& tempFile, const std::string& target)> BeforeReplace;
};

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ".<name>.tmp<pid>_<n>" beside `target`: unique within this process, and
// its pid tells a sweep whether its writer is still alive.
inline std::filesystem::path TempNameFor(const std::filesystem::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    std::filesystem::path tmp = target;
    tmp.replace_filename("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                         std::to_string(counter.fetch_add(1)));
    return tmp;
}

// Writes all of `data` to `fd`, retrying short writes; 0 or an errno value.
inline int WriteAll(int fd, std::span<const std::uint8_t> data) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Flushes a folder's entries (a rename in it) to the device; 0 or an errno
// value. A file system that cannot sync folders (EINVAL) has nothing to flush.
inline int SyncFolder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (err == EINVAL) err = 0;
    ::close(fd);
    return err;
}

// Replaces `target` with what `fill` writes. Absent on success.
inline std::optional<DurableWriteError> WriteFileDurably(const std::filesystem::path& target, const DurableFill& fill,
                                                         const DurableWriteOptions& options = {}) {
    const std::string tmp = options.TempFile.empty() ? TempNameFor(target).string() : options.TempFile;
    // Only a file (or a link, which the rename replaces) is replaced: renaming
    // over a device, a pipe or a socket would take it away.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return DurableWriteError{DurableStep::Replace, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, tmp, target.string()};
    auto fail = [&](DurableStep step, int err) {
        if (step != DurableStep::SyncFolder) ::unlink(tmp.c_str());
        return std::optional<DurableWriteError>(DurableWriteError{step, err, tmp, target.string()});
    };
    // O_EXCL never follows a link planted under the temporary's name. A file
    // already there was left by a killed writer whose pid came back: stale.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.Mode);
    if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.Mode);
    if (fd < 0) return DurableWriteError{DurableStep::Create, errno, tmp, target.string()};
    if (const int err = fill ? fill(fd) : 0) {
        ::close(fd);
        return fail(DurableStep::Write, err);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(DurableStep::Flush, err);
    }
    if (::close(fd) != 0) return fail(DurableStep::Close, errno);
    if (options.BeforeReplace) options.BeforeReplace(tmp, target.string());
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(DurableStep::Replace, errno);
    if (const int err = SyncFolder(target.parent_path())) return fail(DurableStep::SyncFolder, err);
    return std::nullopt;
}

// Replaces `target` with the pieces of `parts`, one after the other.
inline std::optional<DurableWriteError> WriteFileDurably(const std::filesystem::path& target,
                                                         std::initializer_list<std::span<const std::uint8_t>> parts,
                                                         const DurableWriteOptions& options = {}) {
    return WriteFileDurably(
        target,
        [&parts](int fd) {
            for (const auto& part : parts)
                if (const int err = WriteAll(fd, part)) return err;
            return 0;
        },
        options);
}

}  // namespace Tech::Velmo::Support

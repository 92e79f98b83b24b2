/*
 * Joins paths, inspects and lists folders, and reads, writes, copies, moves and deletes files.
 * Failures take two forms: many operations catch the error, log it and return false or an absent
 * value, while others, such as ReadFile and CopyDir, let it reach the caller. File writes and
 * CopyFile replace the target through a durable write, and most changing operations run inside
 * try3, which repeats a failed step. Text goes from the raw bytes to a decoder chosen by the
 * byte-order mark. Listings are sorted by name, so their order does not depend on the file system.
 */
#include "velmo_lite/Utils/IOUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "support/DurableFile.h"
#include "velmo_lite/Utils/StringUtils.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace fs = std::filesystem;

namespace Tech::Velmo::Utils {

using Logger::Log;

// An empty path stands for the working folder. Dots are folded in the text alone, without
// following links, and a path that cannot be made absolute comes back as given, so this does not
// fail for want of a working folder.
std::string FullNameOf::Get() const {
    std::error_code ec;
    fs::path p = Path.empty() ? fs::current_path(ec) : fs::absolute(fs::path(Path), ec);
    if (ec) return std::string(Path);
    return p.lexically_normal().string();
}

namespace {

using Bytes = IOUtils::Bytes;

fs::path pathOf(std::string_view s) { return fs::path(std::string(s)); }

std::string fullName(std::string_view s) { return FullNameOf{s}.Get(); }

// Empty parts are skipped, and a part starting with '/' discards all that came before it: "a",
// "/b", "c" gives "/b/c".
std::string joinParts(std::span<const std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (part.front() == '/') {
            out.assign(part);
            continue;
        }
        // A trailing backslash counts as a separator too, because the replacement below turns it
        // into '/': "a\" and "b" give "a/b" rather than "a//b".
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out.push_back('/');
        out += part;
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Follows links; a path whose status cannot be read counts as no directory instead of throwing.
bool isDirectory(std::string_view path) {
    std::error_code ec;
    return fs::is_directory(pathOf(path), ec);
}

// A file in the sense of the file API: exists and is not a directory.
bool isFile(std::string_view path) {
    std::error_code ec;
    const fs::file_status st = fs::status(pathOf(path), ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Takes the error number as an argument because errno may be overwritten by any call made between
// the failure and the throw.
[[noreturn]] void throwErrno(int err, const std::string& what, const fs::path& p) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Throws the failure of a durable write as the file system error of its step.
void throwIfFailed(const std::optional<Support::DurableWriteError>& failure, const fs::path& target) {
    if (!failure) return;
    const std::error_code ec(failure->Errno, std::generic_category());
    switch (failure->Step) {
        case Support::DurableStep::Create: throw fs::filesystem_error("cannot create file", target, ec);
        case Support::DurableStep::Write: throw fs::filesystem_error("cannot write", target, ec);
        case Support::DurableStep::Flush: throw fs::filesystem_error("cannot flush file", target, ec);
        case Support::DurableStep::Close: throw fs::filesystem_error("cannot close file", target, ec);
        case Support::DurableStep::Replace: throw fs::filesystem_error("cannot replace file", target, ec);
        case Support::DurableStep::SyncFolder: throw fs::filesystem_error("cannot flush folder", target, ec);
    }
}

// Replaces `to` with a copy of the file `from`, durably.
void copyDurably(const fs::path& from, const fs::path& to) {
    // Opened before the target is touched, so a missing source leaves the target as it was.
    // O_CLOEXEC keeps the descriptor out of programs the process starts.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throwErrno(errno, "cannot open file", from);
    // The callback reports 0 for success or an errno value, which comes back as the failure of the
    // write step or of whichever step went wrong.
    const auto failure = Support::WriteFileDurably(to, [in](int out) {
        std::uint8_t buffer[65536];
        while (true) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0) {
                // A signal interrupted the read before any data arrived, so it is simply repeated.
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0;
            if (const int err = Support::WriteAll(out, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n))))
                return err;
        }
    });
    ::close(in);
    // Checked after the source is closed, so throwing a reported failure does not leave the
    // descriptor open.
    throwIfFailed(failure, to);
}

// Renames `from` over `to`; a destination on another file system gets a copy.
void renameOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    // EXDEV is the one rename error with a way round it; all others are final for this attempt.
    if (ec.value() != EXDEV) throw fs::filesystem_error("cannot move", from, to, ec);
    copyDurably(from, to);
    // The source goes only once the copy is in place, so a failed copy loses nothing.
    fs::remove(from);
}

// Shared by the four time getters. Gives -1 for an empty path, a failed statx, or an entry of the
// other kind, such as a folder where a file was asked for.
std::int32_t timeOf(std::string_view path, bool wantDir, bool creation) {
    if (path.empty()) return -1;
    struct statx st {};
    if (::statx(AT_FDCWD, std::string(path).c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_TYPE, &st) != 0) return -1;
    const bool dir = S_ISDIR(st.stx_mode);
    if (dir != wantDir) return -1;
    // Without a recorded birth time, the last status change is the closest answer.
    const struct statx_timestamp ts = creation ? ((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime) : st.stx_mtime;
    // Nanoseconds are cut to 100-nanosecond ticks: 1500 ns adds 15 ticks.
    const DateTime utc(TimeUtils::ORIGIN_TIME + ts.tv_sec * DateTime::TicksPerSecond + ts.tv_nsec / 100,
                       DateTimeKind::Utc);
    return TimeUtils::GetTimeStamp(utc);
}

// Whether two names are the same directory entry ("a/b.txt" and "a/./b.txt",
// or through a linked parent folder). Deleting the destination of a move
// would then delete the source itself.
bool sameEntry(std::string_view a, std::string_view b) {
    // Resolves links in the parent folder but not in the last name, so a link and the file it
    // points to stay two different entries.
    auto entryOf = [](std::string_view s) {
        std::error_code ec;
        fs::path p = fs::absolute(pathOf(s), ec).lexically_normal();
        // "a/b/" ends in an empty name; dropping it makes it equal to "a/b".
        if (!p.has_filename()) p = p.parent_path();
        const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
        return ec ? p : parent / p.filename();
    };
    return entryOf(a) == entryOf(b);
}

std::vector<fs::directory_entry> sortedEntries(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // An unreadable folder gives an empty list, and an error on the way ends the list early;
    // neither throws.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool entryIsDir(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

// Symbolic links to folders are listed but not entered, so a link loop cannot recurse forever.
bool entryIsRealDir(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec) && !e.is_symlink(ec);
}

// Appends the matching files of this folder first, then those of its subfolders in name order. The
// pattern is tested against the file name alone, so a subfolder is searched whatever it is called.
void findFiles(std::vector<std::string>& files, const fs::path& dir, bool recursive, std::string_view pattern) {
    const auto entries = sortedEntries(dir);
    for (const auto& e : entries) {
        // Skips links to folders as well, since the test follows links.
        if (entryIsDir(e)) continue;
        if (IOUtils::WildcardMatch(pattern, e.path().filename().string()))
            files.push_back(e.path().lexically_normal().string());
    }
    if (!recursive) return;
    for (const auto& e : entries)
        if (entryIsRealDir(e)) findFiles(files, e.path(), recursive, pattern);
}

// Each folder comes before its own subfolders. One that does not match the pattern is left out of
// the result but still searched.
void findDirs(std::vector<std::string>& dirs, const fs::path& dir, bool recursive, std::string_view pattern) {
    for (const auto& e : sortedEntries(dir)) {
        if (!entryIsDir(e)) continue;
        if (IOUtils::WildcardMatch(pattern, e.path().filename().string()))
            dirs.push_back(e.path().lexically_normal().string());
        if (recursive && entryIsRealDir(e)) findDirs(dirs, e.path(), recursive, pattern);
    }
}

// UTF-16 / UTF-32 text to UTF-8.
std::string decodeUnits(std::string_view bytes, int unitSize, bool bigEndian) {
    // Bytes at the end that do not fill a unit are dropped: 5 bytes of UTF-16 give 2 units.
    const std::size_t n = bytes.size() / static_cast<std::size_t>(unitSize);
    auto byteAt = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    if (unitSize == 2) {
        std::u16string units(n, u'\0');
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t a = byteAt(2 * i), b = byteAt(2 * i + 1);
            // The bytes 41 00 in little-endian order give 00 << 8 | 41, the letter A.
            units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        }
        return StringUtils::FromUtf16(units);
    }
    std::u16string units;
    units.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            // Fetches the most significant byte first in either order: for little-endian the
            // indexes run 3, 2, 1, 0.
            const std::uint32_t byte = byteAt(4 * i + static_cast<std::size_t>(bigEndian ? k : 3 - k));
            cp = cp << 8 | byte;
        }
        // Code points beyond 16 bits need a surrogate pair: U+1F600 leaves 0xF600, whose upper
        // bits 0x3D give D83D and lower bits 0x200 give DE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Values past the end of Unicode become the replacement character; the rest fit one
            // unit.
            units.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        }
    }
    return StringUtils::FromUtf16(units);
}

std::string decodeText(std::string_view bytes, bool bom) {
    auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) return false;
        std::size_t i = 0;
        for (unsigned char m : mark)
            if (static_cast<unsigned char>(bytes[i++]) != m) return false;
        return true;
    };
    // The UTF-8 mark is removed whatever `bom` says; the flag only governs the UTF-16 and UTF-32
    // marks.
    if (startsWith({0xEF, 0xBB, 0xBF})) return StringUtils::ValidUtf8(bytes.substr(3));
    if (bom) {
        // Must come before the UTF-16 test, because FF FE 00 00 also begins with the UTF-16
        // little-endian mark FF FE.
        if (startsWith({0xFF, 0xFE, 0x00, 0x00})) return decodeUnits(bytes.substr(4), 4, false);
        if (startsWith({0x00, 0x00, 0xFE, 0xFF})) return decodeUnits(bytes.substr(4), 4, true);
        if (startsWith({0xFF, 0xFE})) return decodeUnits(bytes.substr(2), 2, false);
        if (startsWith({0xFE, 0xFF})) return decodeUnits(bytes.substr(2), 2, true);
    }
    // No mark, or one that `bom` tells us to ignore: the bytes are taken as UTF-8.
    return StringUtils::ValidUtf8(bytes);
}

// The whole file; absent when it is missing, a read error throws.
std::optional<Bytes> readBytes(std::string_view filename) {
    if (filename.empty() || !isFile(filename)) return std::nullopt;
    const fs::path p = pathOf(filename);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno, "cannot open file", p);
    Bytes out;
    struct stat st {};
    // Only a hint to save reallocations. The loop reads until the end, so a file that grows or
    // reports size 0 is still read in full.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            const int err = errno;
            ::close(fd);
            throwErrno(err, "cannot read file", p);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::string IOUtils::Paths(std::initializer_list<std::string_view> paths) {
    return joinParts(std::span<const std::string_view>(paths.begin(), paths.size()));
}

std::string IOUtils::Paths(std::span<const std::string> paths) {
    std::vector<std::string_view> views(paths.begin(), paths.end());
    return joinParts(views);
}

// Changes the caller's vector: absent entries become empty strings, which the join then skips. The
// views point into those strings and are used only while the vector stands still.
std::string IOUtils::Paths(std::vector<std::optional<std::string>>& paths) {
    std::vector<std::string_view> views;
    views.reserve(paths.size());
    for (auto& p : paths) {
        if (!p) p.emplace();
        views.emplace_back(*p);
    }
    return joinParts(views);
}

std::string IOUtils::Paths(std::vector<std::optional<std::string>>* paths) {
    return paths ? Paths(*paths) : std::string();
}

// Unlike FullNameOf, this does not fold dots: "../x" in the working folder "/w" gives "/w/../x".
// Backslashes become '/' when the path is joined.
std::string IOUtils::FullPath(std::string_view path) {
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).string();
    if (path.empty()) return cwd;
    if (path.front() == '/') return Paths({path});
    return Paths({std::string_view(cwd), path});
}

bool IOUtils::ExistFile(std::string_view filename) {
    Log::Debug("[Exist] {0}", FullNameOf{filename});
    return !filename.empty() && isFile(filename);
}

bool IOUtils::ExistDir(std::string_view path) {
    if (path.empty()) return false;
    Log::Debug("[Exist] {0}", FullNameOf{path});
    return isDirectory(path);
}

// True means that the folder exists afterwards, whether or not it was created here. Failures are
// logged, not thrown.
bool IOUtils::CreateDir(std::string_view path) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    try {
        Log::Debug("[Create] {0}", FullNameOf{path});
        try3([&] {
            fs::create_directories(pathOf(path));
            // Confirms the result, so that a call which returned without an exception but left no
            // folder is retried and finally reported as a failure.
            if (!isDirectory(path))
                throwErrno(ENOTDIR, "cannot create directory", pathOf(path));
        });
        return true;
    } catch (...) {
        Log::Error("Create dir error", std::current_exception());
        return false;
    }
}

// The goal is that no such file is left, so an empty or missing name counts as success. A folder
// of that name is left alone and also gives true.
bool IOUtils::DeleteFile(std::string_view filename) {
    if (filename.empty() || !isFile(filename)) return true;
    const std::string full = fullName(filename);
    try {
        Log::Debug("[Delete] {0}", full);
        try3([&] {
            std::error_code ec;
            // remove returns false without an error when the entry is already gone, for instance
            // because someone else deleted it since the check; that is success too.
            if (!fs::remove(pathOf(filename), ec) && ec) throw fs::filesystem_error("cannot remove", pathOf(filename), ec);
        });
        return true;
    } catch (...) {
        Log::Error(std::current_exception(), "Delete file error : {0}", full);
        return false;
    }
}

bool IOUtils::DeleteDir(std::string_view path) {
    // As with DeleteFile, a path that names no folder is success, and a plain file there is not
    // touched.
    if (path.empty() || !isDirectory(path)) return true;
    const std::string full = fullName(path);
    try {
        Log::Debug("[Delete] {0}", full);
        // Links inside are removed themselves, not what they point to. A retry carries on with
        // whatever the failed attempt left.
        try3([&] { fs::remove_all(pathOf(path)); });
        return true;
    } catch (...) {
        Log::Error(std::current_exception(), "Delete directory error : {0}", full);
        return false;
    }
}

std::vector<std::string> IOUtils::FindFiles(std::string_view path, bool recursive, std::string_view pattern) {
    std::vector<std::string> files;
    FindFiles(files, path, recursive, pattern);
    return files;
}

// Appends to `files` without clearing it, and leaves it as it is when the folder is missing.
void IOUtils::FindFiles(std::vector<std::string>& files, std::string_view path, bool recursive,
                        std::string_view pattern) {
    if (path.empty() || !isDirectory(path)) return;
    // Starting from the full name makes the results absolute even for a relative `path`.
    findFiles(files, fs::path(fullName(path)), recursive, pattern);
}

// Absent means that the folder does not exist; an empty vector means that it exists but nothing
// matched.
std::optional<std::vector<std::string>> IOUtils::FindDirs(std::string_view path, bool recursive,
                                                          std::string_view pattern) {
    if (path.empty() || !isDirectory(path)) return std::nullopt;
    std::vector<std::string> dirs;
    findDirs(dirs, fs::path(fullName(path)), recursive, pattern);
    return dirs;
}

// -1 stands for a missing file or an unreadable size, which keeps 0 for a file that is really
// empty.
std::int64_t IOUtils::FileSize(std::string_view filename) {
    if (filename.empty() || !isFile(filename)) return -1;
    std::error_code ec;
    const auto size = fs::file_size(pathOf(filename), ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

std::int32_t IOUtils::FileCreateTime(std::string_view filename) { return timeOf(filename, false, true); }
std::int32_t IOUtils::FileModifyTime(std::string_view filename) { return timeOf(filename, false, false); }
std::int32_t IOUtils::DirCreateTime(std::string_view dir) { return timeOf(dir, true, true); }
std::int32_t IOUtils::DirModifyTime(std::string_view dir) { return timeOf(dir, true, false); }

std::optional<std::string> IOUtils::ReadTextFile(std::string_view filename, bool bom) {
    Log::Debug("[read] {0}", filename);
    try {
        std::optional<Bytes> data = readBytes(filename);
        // A missing file is turned into an error so that it is logged in the same place as a
        // failed read; the caller sees an absent value for both.
        if (!data) throwErrno(ENOENT, "cannot open file", pathOf(filename));
        return DecodeText(*data, bom);
    } catch (...) {
        Log::Error(std::current_exception(), "Read text file error : {0}", filename);
        return std::nullopt;
    }
}

std::string IOUtils::DecodeText(std::span<const std::uint8_t> bytes, bool bom) {
    return decodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), bom);
}

// Absent only when there is no such file. Failing to open or read an existing one throws, so
// callers must be ready for both.
std::optional<IOUtils::Bytes> IOUtils::ReadFile(std::string_view filename) {
    Log::Debug("[read] {0}", FullNameOf{filename});
    return readBytes(filename);
}

std::optional<IOUtils::Bytes> IOUtils::ReadBytes(std::string_view filename) { return readBytes(filename); }

// Writes `head` and then `body` as one replacement of the file, so a mark can precede the text
// without copying the text. Throws on failure, which lets try3 repeat it.
void IOUtils::writeAtomically(std::string_view filename, std::span<const char> head, std::span<const char> body) {
    const fs::path target = pathOf(filename);
    auto bytes = [](std::span<const char> part) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    };
    throwIfFailed(Support::WriteFileDurably(target, {bytes(head), bytes(body)}), target);
}

// The throwing counterpart of parentDirReady: errors go to the caller and nothing is retried or
// logged here.
void IOUtils::ensureParentDir(std::string_view filename) {
    const fs::path dir = pathOf(filename).parent_path();
    if (!dir.empty() && !fs::is_directory(dir)) fs::create_directories(dir);
}

bool IOUtils::parentDirReady(std::string_view filename) {
    // A bare name lives in the working folder, which already exists.
    const fs::path dir = pathOf(filename).parent_path();
    return dir.empty() || CreateDir(dir.string());
}

bool IOUtils::WriteTextFile(std::string_view filename, std::string_view text, bool bom) {
    // Stands outside the try block because CreateDir catches and logs its own errors.
    if (!parentDirReady(filename)) return false;
    Log::Debug("[write] {0}, {1} characters", filename, StringUtils::Utf16Length(text));
    try {
        static constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
        try3([&] {
            // Without a mark the head is an empty span. Each attempt passes the complete content
            // again, so a retry does not add to an earlier one.
            writeAtomically(filename, bom ? std::span<const char>(mark, 3) : std::span<const char>(),
                            std::span<const char>(text.data(), text.size()));
        });
        return true;
    } catch (...) {
        Log::Error(std::current_exception(), "Write text file error : {0}", filename);
        return false;
    }
}

bool IOUtils::WriteFile(std::string_view filename, std::span<const std::uint8_t> data) {
    if (!parentDirReady(filename)) return false;
    Log::Debug("[write] {0}, {1} bytes", filename, data.size());
    try {
        // The buffer behind `data` must stay valid through all attempts; it is not copied here.
        try3([&] {
            writeAtomically(filename, {},
                            std::span<const char>(reinterpret_cast<const char*>(data.data()), data.size()));
        });
        return true;
    } catch (...) {
        Log::Error(std::current_exception(), "Write file error : {0}", filename);
        return false;
    }
}

bool IOUtils::CopyFile(std::string_view srcFile, std::string_view dstFile, bool overwrite) {
    if (srcFile.empty() || !isFile(srcFile)) {
        Log::Error("Cannot find src file : {0}", srcFile);
        return false;
    }
    if (!parentDirReady(dstFile)) return false;
    Log::Debug("[Copy] {0} => {1}", srcFile, dstFile);
    try {
        try3([&] {
            const fs::path dst = pathOf(dstFile);
            // symlink_status does not follow links, so even a link to nothing counts as an
            // existing destination. The test is part of the repeated step, so a refusal comes only
            // after both waits of try3, about 1.1 seconds.
            if (!overwrite && fs::exists(fs::symlink_status(dst)))
                throwErrno(EEXIST, "cannot copy file: destination exists", dst);
            // Copied beside the destination, then renamed, so readers never see half a file.
            copyDurably(pathOf(srcFile), dst);
        });
        return true;
    } catch (...) {
        Log::Error("Copy file error", std::current_exception());
        return false;
    }
}

bool IOUtils::MoveFile(std::string_view srcFile, std::string_view dstFile, bool overwrite) {
    if (srcFile.empty() || !isFile(srcFile)) {
        Log::Error("Cannot find src file : {0}", srcFile);
        return false;
    }
    // The result is not needed: if the folder could not be made, the move below fails and reports
    // it.
    parentDirReady(dstFile);
    if (overwrite && isFile(dstFile)) {
        if (sameEntry(srcFile, dstFile)) {
            Log::Debug("[Move] {0} => {1}", srcFile, dstFile);
            return true;  // already in place
        }
        // The old file has to go first because the step below refuses any existing destination. A
        // failed deletion is logged and then shows up there.
        DeleteFile(dstFile);
    }
    Log::Debug("[Move] {0} => {1}", srcFile, dstFile);
    try {
        try3([&] {
            const fs::path dst = pathOf(dstFile);
            // rename would silently replace a file, so this is what enforces `overwrite` = false.
            // With `overwrite` set it still stops at a folder of that name.
            if (fs::exists(fs::symlink_status(dst))) throwErrno(EEXIST, "cannot move file: destination exists", dst);
            renameOrCopy(pathOf(srcFile), dst);
        });
        return true;
    } catch (...) {
        Log::Error("Move file error", std::current_exception());
        return false;
    }
}

bool IOUtils::MoveDir(std::string_view srcPath, std::string_view dstPath, bool overwrite) {
    if (srcPath.empty() || !isDirectory(srcPath)) {
        Log::Error("Cannot find src path : {0}", srcPath);
        return false;
    }
    fs::path dst = pathOf(dstPath);
    // "a/b/" names the folder b: its parent is a.
    fs::path parent = (dst.has_filename() ? dst : dst.parent_path()).parent_path();
    // For a bare name the parent is empty and CreateDir returns false, which is harmless because
    // the working folder is used.
    CreateDir(parent.string());
    if (overwrite && isDirectory(dstPath)) {
        // Moving a folder onto itself has to stop here, since the deletion below would remove the
        // source.
        if (sameEntry(srcPath, dstPath)) {
            Log::Debug("[Move] {0} => {1}", srcPath, dstPath);
            return true;  // already in place
        }
        DeleteDir(dstPath);
    }
    Log::Debug("[Move] {0} => {1}", srcPath, dstPath);
    try {
        if (fs::exists(fs::symlink_status(dst))) throwErrno(EEXIST, "cannot move directory: destination exists", dst);
        // Tried once, without try3 and without the copy that MoveFile falls back on: a destination
        // on another file system ends in the logged error.
        fs::rename(pathOf(srcPath), dst);
        return true;
    } catch (...) {
        const std::exception_ptr ex = std::current_exception();
        Log::Error(ex, "Move path error, {0} => {1}, error : {2}", srcPath, dstPath, Sys::SafeCall::ErrorMessage(ex));
        return false;
    }
}

// Copies the matching files of one folder and, if `recursive`, does the same for its subfolders,
// merging into what the target already holds. A missing source is logged but still gives true;
// errors while creating or copying are thrown to the caller.
bool IOUtils::CopyDir(std::string_view source, std::string_view target, bool recursive, std::string_view pattern,
                      const Rule& rule) {
    if (source.empty() || !isDirectory(source)) {
        Log::Error("Cannot find source path : {0}", FullNameOf{source});
        return true;
    }
    // An empty pattern means every file.
    const std::string_view pat = pattern.empty() ? std::string_view("*") : pattern;
    const fs::path src = fs::path(fullName(source));
    const fs::path dst = pathOf(target);
    std::vector<fs::path> files;
    std::vector<fs::path> dirs;
    // Both lists are complete before anything is written, so entries that the copy adds to this
    // folder are not picked up at this level.
    for (const auto& e : sortedEntries(src)) {
        const std::string full = e.path().lexically_normal().string();
        if (entryIsDir(e)) {
            // Linked folders are skipped. The pattern does not apply to folders, but `rule` does,
            // and refusing a folder leaves out everything below it.
            if (entryIsRealDir(e) && (!rule || rule(full))) dirs.push_back(e.path());
        } else if (WildcardMatch(pat, e.path().filename().string()) && (!rule || rule(full))) {
            files.push_back(e.path());
        }
    }
    if (!fs::is_directory(dst)) fs::create_directories(dst);
    for (const auto& f : files) {
        const fs::path to = dst / f.filename();
        Log::Debug("[Copy] {0} => {1}", f.lexically_normal().string(), to.string());
        // Overwrites the target directly, not through the durable replacement that CopyFile uses.
        fs::copy_file(f, to, fs::copy_options::overwrite_existing);
    }
    if (recursive) {
        for (const auto& d : dirs) {
            const fs::path to = dst / d.filename();
            // Created before its content is looked at, so a folder in which no file matches still
            // appears in the target.
            if (!fs::is_directory(to)) fs::create_directories(to);
            CopyDir(d.string(), to.string(), recursive, pattern, rule);
        }
    }
    return true;
}

// Runs `step` up to three times, waiting 100 ms after the first failure and 1 second after the
// second, and blocks the calling thread meanwhile. The step must therefore be repeatable after a
// partial run. An empty function does nothing.
void IOUtils::try3(const std::function<void()>& step) {
    if (!step) return;
    try {
        step();
        return;
    } catch (...) {
        Log::Debug("Try IO task error 1 : {0}", Sys::SafeCall::ErrorMessage(std::current_exception()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
        step();
        return;
    } catch (...) {
        Log::Debug("Try IO task error 2 : {0}", Sys::SafeCall::ErrorMessage(std::current_exception()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Not caught: the error of the third attempt is the one the caller gets.
    step();
}

// The pattern must cover the whole name, and letters are compared with their case.
bool IOUtils::WildcardMatch(std::string_view pattern, std::string_view name) {
    // '?' is one character: compare code points, not bytes.
    const std::u16string p16 = StringUtils::ToUtf16(pattern);
    const std::u16string n16 = StringUtils::ToUtf16(name);
    auto toPoints = [](const std::u16string& s) {
        std::u32string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char32_t c = s[i];
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. Without this, '?' would match only half of such a character.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            out.push_back(c);
        }
        return out;
    };
    const std::u32string p = toPoints(p16);
    const std::u32string n = toPoints(n16);
    // `star` is the position of the latest '*' in the pattern and `mark` the place in the name
    // where the text after it is being tried. Only the latest one is remembered, since letting an
    // earlier star take more could not help.
    std::size_t pi = 0, ni = 0, star = std::u32string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi, ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::u32string::npos) {
            // On a mismatch the star takes one more character and the rest is tried again: "*.txt"
            // on "a.b.txt" first fails after the first point, then succeeds from the second.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // Stars left over match nothing, so "a*" fits "a"; any other leftover, as in "a?", means no
    // match.
    return pi == p.size();
}

}  // namespace Tech::Velmo::Utils

/*
 * Static wrappers that hold no state: each call hands its arguments to the library and returns the
 * library's answer, so how paths are resolved and what counts as a failure are decided there. What
 * this layer settles itself is the set of default arguments, which the wrappers pass on
 * explicitly, and the overloads it refuses.
 */
#pragma once
// The file helpers republished for the hot-update module under their own
// names; every call forwards unchanged to Tech::Velmo::Utils::IOUtils.

#include "velmo_lite/Utils/IOUtils.h"

#include "boot/Export.h"

namespace RE {

class VELMO_BOOT_API IOUtils {
    using Impl = Tech::Velmo::Utils::IOUtils;

public:
    using Bytes = Impl::Bytes;

    static std::string Paths(std::initializer_list<std::string_view> paths) { return Impl::Paths(paths); }
    static std::string Paths(std::span<const std::string> paths) { return Impl::Paths(paths); }
    // The list is taken by mutable reference, so the caller needs a named vector, not a temporary,
    // and must expect that the library can change it.
    static std::string Paths(std::vector<std::optional<std::string>>& paths) { return Impl::Paths(paths); }
    static bool ExistFile(std::string_view filename) { return Impl::ExistFile(filename); }
    static bool DeleteFile(std::string_view filename) { return Impl::DeleteFile(filename); }
    static bool ExistDir(std::string_view path) { return Impl::ExistDir(path); }
    static bool DeleteDir(std::string_view path) { return Impl::DeleteDir(path); }
    static bool CreateDir(std::string_view path) { return Impl::CreateDir(path); }
    static std::vector<std::string> FindFiles(std::string_view path, bool recursive = false,
                                              std::string_view pattern = "*") {
        return Impl::FindFiles(path, recursive, pattern);
    }
    // Unlike FindFiles, the result is optional, so a caller must test it before use; an absent
    // list is distinct from an empty one.
    static std::optional<std::vector<std::string>> FindDirs(std::string_view path, bool recursive = false,
                                                            std::string_view pattern = "*") {
        return Impl::FindDirs(path, recursive, pattern);
    }
    // A literal would take the place of `recursive`: refused, as in the library.
    static std::vector<std::string> FindFiles(std::string_view path, const char* pattern) = delete;
    // Without this, FindDirs(dir, "ui*") would compile with the pointer converted to recursive =
    // true and the pattern left at "*".
    static std::optional<std::vector<std::string>> FindDirs(std::string_view path, const char* pattern) = delete;
    static std::int64_t FileSize(std::string_view filename) { return Impl::FileSize(filename); }
    static std::int32_t FileModifyTime(std::string_view filename) { return Impl::FileModifyTime(filename); }
    static std::int32_t DirModifyTime(std::string_view dir) { return Impl::DirModifyTime(dir); }
    // An absent result differs from a present one with no bytes, so test the optional itself and
    // not the size.
    static std::optional<Bytes> ReadFile(std::string_view filename) { return Impl::ReadFile(filename); }
    static bool WriteFile(std::string_view filename, std::span<const std::uint8_t> data) {
        return Impl::WriteFile(filename, data);
    }
    static std::optional<std::string> ReadTextFile(std::string_view filename, bool bom = false) {
        return Impl::ReadTextFile(filename, bom);
    }
    static bool WriteTextFile(std::string_view filename, std::string_view text, bool bom = false) {
        return Impl::WriteTextFile(filename, text, bom);
    }
    static bool CopyFile(std::string_view srcFile, std::string_view dstFile, bool overwrite = true) {
        return Impl::CopyFile(srcFile, dstFile, overwrite);
    }
    static bool MoveFile(std::string_view srcFile, std::string_view dstFile, bool overwrite = true) {
        return Impl::MoveFile(srcFile, dstFile, overwrite);
    }
};

}  // namespace RE

#pragma once
// The framework's file operations for game code: paths, listing, reading,
// writing, copying, moving. Every mutating operation logs what it does at
// Debug, retries a failing step twice with pauses (try3), and turns a final
// failure into an Error log and a false result. Not the only code that
// touches files (data files, archives, log files, the boot's reads have
// their own paths), but every file the framework replaces goes through the
// one durable write of support/DurableFile.h, as writes here do: a crash
// never leaves a half-written file behind.

#include <cereal/archives/binary.hpp>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Utils {

// Formats as the absolute, normalised form of a path; computed only when the
// log record that holds it is written.
struct VELMO_LITE_API FullNameOf {
    std::string_view Path;
    std::string Get() const;
};

}  // namespace Tech::Velmo::Utils

// Declared before IOUtils: its templates format FullNameOf values.
template <>
struct fmt::formatter<Tech::Velmo::Utils::FullNameOf> : fmt::formatter<std::string_view> {
    auto format(const Tech::Velmo::Utils::FullNameOf& f, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(f.Get(), ctx);
    }
};

namespace Tech::Velmo::Utils {

class VELMO_LITE_API IOUtils {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Rule = std::function<bool(const std::string& fullName)>;

    static constexpr std::array<std::uint8_t, 3> BOM = {0xEF, 0xBB, 0xBF};

    // Joins parts: empty parts are skipped, a rooted part drops what came
    // before, one '/' goes between parts unless the left one ends with '/' or
    // '\', and every '\' becomes '/'.
    static std::string Paths(std::initializer_list<std::string_view> paths);
    static std::string Paths(std::span<const std::string> paths);
    // Absent parts are replaced by empty strings in the caller's list.
    static std::string Paths(std::vector<std::optional<std::string>>& paths);
    static std::string Paths(std::vector<std::optional<std::string>>* paths);

    static std::string FullPath(std::string_view path);

    static bool ExistFile(std::string_view filename);
    static bool ExistDir(std::string_view path);
    static bool CreateDir(std::string_view path);
    static bool DeleteFile(std::string_view filename);
    static bool DeleteDir(std::string_view path);

    // Full names of matching files, then (recursive) those of each subfolder,
    // depth first; names within a folder in byte order. `pattern` takes '*'
    // and '?'.
    static std::vector<std::string> FindFiles(std::string_view path, bool recursive = false,
                                              std::string_view pattern = "*");
    static void FindFiles(std::vector<std::string>& files, std::string_view path, bool recursive = false,
                          std::string_view pattern = "*");
    // Absent when `path` is empty or missing.
    static std::optional<std::vector<std::string>> FindDirs(std::string_view path, bool recursive = false,
                                                            std::string_view pattern = "*");
    // A literal in the place of `recursive` would convert to bool and be taken
    // as true: FindFiles(path, "*.txt") does not compile instead.
    static std::vector<std::string> FindFiles(std::string_view path, const char* pattern) = delete;
    static void FindFiles(std::vector<std::string>& files, std::string_view path, const char* pattern) = delete;
    static std::optional<std::vector<std::string>> FindDirs(std::string_view path, const char* pattern) = delete;

    static std::int64_t FileSize(std::string_view filename);
    // Time stamps (seconds, server-corrected through TimeUtils); -1 when missing.
    static std::int32_t FileCreateTime(std::string_view filename);
    static std::int32_t FileModifyTime(std::string_view filename);
    static std::int32_t DirCreateTime(std::string_view dir);
    static std::int32_t DirModifyTime(std::string_view dir);

    // UTF-8 text (a leading UTF-8 mark is dropped; with `bom`, UTF-16/32 marks
    // choose the decoding). Any failure, a missing file included, is logged
    // and gives absent.
    static std::optional<std::string> ReadTextFile(std::string_view filename, bool bom = false);
    // Whole-file text as UTF-8: a leading UTF-8 mark is dropped; with `bom`,
    // a UTF-16 or UTF-32 mark (either byte order) chooses the decoding and is
    // dropped. Bytes that are not valid UTF-8 (or lone surrogates) become
    // U+FFFD, and a trailing part of a code unit is dropped. The one text
    // decoder of the framework: the boot's file reads use it too.
    static std::string DecodeText(std::span<const std::uint8_t> bytes, bool bom = false);
    // Absent when missing; a read error after the file was found throws.
    static std::optional<Bytes> ReadFile(std::string_view filename);
    // ReadFile without its log record, for callers that log their own.
    static std::optional<Bytes> ReadBytes(std::string_view filename);
    static bool WriteTextFile(std::string_view filename, std::string_view text, bool bom = false);
    static bool WriteFile(std::string_view filename, std::span<const std::uint8_t> data);
    static bool CopyFile(std::string_view srcFile, std::string_view dstFile, bool overwrite = true);
    // With `overwrite`, a destination that is the source itself under another
    // spelling is left in place (true) instead of being deleted first.
    static bool MoveFile(std::string_view srcFile, std::string_view dstFile, bool overwrite = true);
    static bool MoveDir(std::string_view srcPath, std::string_view dstPath, bool overwrite = true);
    // Copy failures throw; a missing source is logged and still gives true.
    static bool CopyDir(std::string_view source, std::string_view target, bool recursive = true,
                        std::string_view pattern = {}, const Rule& rule = {});
    static bool CopyDir(std::string_view source, std::string_view target, const char* pattern) = delete;

    // Writes `list` with cereal's binary archive, tagged with its type name.
    // Failures throw.
    template <class T>
    static void SerializeMethod(std::string_view filename, const T& list) {
        ensureParentDir(filename);
        Logger::Log::Debug("[SErialize] {0}", filename);
        std::ostringstream os(std::ios::binary);
        {
            cereal::BinaryOutputArchive archive(os);
            archive(std::string(Sys::TypeNames::FullNameOf<T>()), list);
        }
        const std::string bytes = os.str();
        writeAtomically(filename, {}, std::span<const char>(bytes.data(), bytes.size()));
    }
    // Absent when the file is missing; a file of another type or a damaged
    // one throws.
    template <class T>
    static std::optional<T> ReserializeMethod(std::string_view filename) {
        Logger::Log::Debug("[Reserialize] {0}", FullNameOf{filename});
        std::optional<Bytes> data = ReadFile(filename);
        if (!data) return std::nullopt;
        std::istringstream is(std::string(data->begin(), data->end()), std::ios::binary);
        cereal::BinaryInputArchive archive(is);
        std::string typeName;
        archive(typeName);
        if (typeName != Sys::TypeNames::FullNameOf<T>())
            throw std::runtime_error(fmt::format("Serialized object is a {0}, not a {1}", typeName,
                                                 Sys::TypeNames::FullNameOf<T>()));
        T value{};
        archive(value);
        return value;
    }

    // Runs `step`; on failure logs and pauses 100 ms, then 1000 ms, and runs
    // it again; a third failure is rethrown.
    static void try3(const std::function<void()>& step);

    // Whether `name` matches a '*' / '?' wildcard pattern.
    static bool WildcardMatch(std::string_view pattern, std::string_view name);

private:
    static void ensureParentDir(std::string_view filename);
    // Creates the folder part of `filename`; true when there is none.
    static bool parentDirReady(std::string_view filename);
    static void writeAtomically(std::string_view filename, std::span<const char> head, std::span<const char> body);
};

}  // namespace Tech::Velmo::Utils

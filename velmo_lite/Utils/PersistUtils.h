#pragma once
// One text value <-> the bytes of one data file. Without a key the file is the
// text's UTF-8 bytes; with a key of k bytes it is the 32-bit IntHash of the
// text (little-endian) followed by the UTF-8 bytes, byte i XOR key[(s + i) mod k]
// with s = |IntHash(name)| mod k.
//
// Data files are replaced atomically: the bytes go to a temporary file in the
// same folder (".<name>.tmp<pid>_<n>"), which is flushed to the device and
// renamed over the old file, so a crash mid-write leaves the old file intact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API PersistUtils {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The data-file bytes of `text` for the id `name`; absent (and logged) on failure, e.g. an empty key.
    static std::optional<Bytes> WriteData(std::string_view name, std::string_view text,
                                          const Bytes* key = nullptr);
    // The text; absent when `bytes` is absent, on a failed check or on failure.
    // Unscrambles `bytes` in place.
    static std::optional<std::string> ReadData(Bytes* bytes, std::string_view name,
                                               const Bytes* key = nullptr);
    // Writes the data file `name` in the existing directory `path`; true when it
    // reached the disk. Failures are logged ("Save data file error : ...").
    static bool WriteDataFile(std::string_view path, std::string_view name, std::string_view text,
                              const Bytes* key = nullptr);
    // The text of the data file `name` in `path`; absent (and logged) on any failure.
    static std::optional<std::string> ReadDataFile(std::string_view path, std::string_view name,
                                                   const Bytes* key = nullptr);
    // Re-keys the bytes of one data file; absent when the read fails.
    static std::optional<Bytes> ChangeDataKey(Bytes* bytes, std::string_view name, const Bytes* oldKey,
                                              const Bytes* newKey);

    // `path` and `name` joined with one '/'.
    static std::string JoinPath(std::string_view path, std::string_view name);
    // Whether a file name is a temporary file of an atomic write (left behind by a crash).
    // A folder's stale temporaries (their process is gone, or they are over an
    // hour old) are removed the first time this process writes into it.
    static bool IsTempFileName(std::string_view fileName);
    // Removes the stale temporaries directly in `path` now.
    static void RemoveStaleTemporaries(std::string_view path);
    // The name an archive conversion stages the new bytes of `name` under
    // (".<name>.staged"), and whether a file name is one.
    static std::string StagedFileName(std::string_view name);
    static bool IsStagedFileName(std::string_view fileName);
    // Names that are never data: temporaries, staged files and the archive's
    // conversion journal. WriteDataFile refuses them.
    static bool IsReservedFileName(std::string_view fileName);
    // Replaces the file `name` in `path` with `bytes` atomically, like
    // WriteDataFile; throws std::system_error on failure.
    static void WriteFileAtomically(std::string_view path, std::string_view name, const Bytes& bytes);

    // For crash tests: called after the temporary file is flushed and closed,
    // just before it replaces the data file. nullptr removes it.
    using BeforeReplaceHook = void (*)(const std::string& tempFile, const std::string& file);
    static void SetBeforeReplaceHook(BeforeReplaceHook hook);
};

}  // namespace Tech::Velmo::Utils

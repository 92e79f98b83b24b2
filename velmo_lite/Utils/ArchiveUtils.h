#pragma once
// Archive identity: a directory of data files owned by one user id (the ucid,
// a GUID). The archive key is the ucid's 16-byte GUID layout; the check-code
// file proves an encrypted archive was written by this program with that key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API ArchiveUtils {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Guid = std::array<std::uint8_t, 16>;

    static constexpr std::string_view VER_FILE = "archive_ver";
    static constexpr std::string_view UCID_FILE = "ucid";
    static constexpr std::string_view CHECK_CODE_FILE = "check_code";
    static constexpr std::array<std::string_view, 3> UnencryptedFiles = {CHECK_CODE_FILE, VER_FILE,
                                                                         UCID_FILE};

    // A conversion (encode, re-key, decode) first stages every new file beside
    // its old one (PersistUtils::StagedFileName), then commits by writing this
    // journal, then moves the staged files into place and removes the journal.
    // Killed before the commit, the archive is as it was; killed after it, the
    // next conversion (or FinishConversion) completes it.
    static constexpr std::string_view CONVERT_FILE = ".archive_convert";

    // 64 ASCII letters and digits, fixed per build (CMake: VELMO_ARCHIVE_CHECK_CODE).
    static const std::string_view CHECK_CODE_STR;

    // Creates the identity files (archive_ver, ucid and, when encrypted,
    // check_code); no data file is touched. Returns `path`.
    static std::string InitArchivePath(std::string_view path, std::int32_t archiveVer, std::string_view ucid,
                                       bool isEncrypted = false);
    // Encrypts the archive under the key of `newUcid`, or of its stored ucid
    // when `newUcid` is absent; re-keys an archive encrypted under another ucid.
    static bool EncodeArchivePath(std::string_view path,
                                  std::optional<std::string_view> newUcid = std::nullopt);
    // Turns an encrypted archive into a plain one; a plain one is left as is.
    static bool DecodeArchivePath(std::string_view path);

    // A committed conversion that has not been completed yet.
    struct PendingConversion {
        bool ToEncrypted = false;
        std::string Ucid;  // the ucid it encrypts under (empty when decoding)
    };
    static std::optional<PendingConversion> PendingConversionOf(std::string_view path);
    // Completes an interrupted conversion and drops files staged by one that
    // never committed; true when none is pending afterwards. Both conversions
    // start with this.
    static bool FinishConversion(std::string_view path);

    // The archive key of a ucid text; absent (and logged) when it is not a GUID.
    static std::optional<Bytes> GuidToKey(std::string_view guid);
    // The bytes of the check_code file for `key`; absent for an absent or empty key.
    static std::optional<Bytes> EncryptCheckCode(const Bytes* key);
    // Whether `data` unscrambled with `key` is the check code; unscrambles in place.
    static bool TestCheckCode(Bytes* data, const Bytes* key);
    static bool IsUnencryptedFile(std::string_view name);

    // Parses 32 hex digits, optionally grouped 8-4-4-4-12 with hyphens and
    // optionally in braces or parentheses, either case, surrounding white space
    // allowed, into the GUID byte layout (first three groups little-endian).
    // Throws std::invalid_argument with the reason.
    static Guid ParseGuid(std::string_view text);
    // Lower-case 8-4-4-4-12 text of a GUID layout.
    static std::string GuidToString(const Guid& guid);

private:
    static bool convert(std::string_view path, const Bytes* fromKey, const Bytes* toKey,
                        std::optional<std::string_view> newUcid);
};

}  // namespace Tech::Velmo::Utils

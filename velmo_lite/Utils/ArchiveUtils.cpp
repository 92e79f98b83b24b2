#include "velmo_lite/Utils/ArchiveUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "support/DurableFile.h"
#include "support/Hex.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/DataUtils.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

#ifndef VELMO_ARCHIVE_CHECK_CODE
#error "VELMO_ARCHIVE_CHECK_CODE must be set by the build (64 ASCII letters and digits)"
#endif

namespace Tech::Velmo::Utils {

using Logger::Log;

namespace {

// Evaluated at compile time by the static_assert below, so a malformed code stops the build.
constexpr bool validCheckCode(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}
static_assert(validCheckCode(VELMO_ARCHIVE_CHECK_CODE),
              "the archive check code must be 64 ASCII letters and digits");

// A fixed ASCII set, so the result does not depend on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string identityFile(std::string_view path, std::string_view name) {
    return IOUtils::Paths({path, name});
}

// Trimmed, so a line break at the end of the file affects neither the comparison with a new ucid
// nor the key. An absent value means no text could be read, while a blank file gives an empty
// string.
std::optional<std::string> readUcid(std::string_view path) {
    std::optional<std::string> text = IOUtils::ReadTextFile(identityFile(path, ArchiveUtils::UCID_FILE));
    if (!text) return std::nullopt;
    return std::string(trim(*text));
}

namespace fs = std::filesystem;

// The data files of an archive: every file at any depth except the identity
// files directly in it, reserved names (temporaries, staged files, the
// journal) and links: a link's target may lie outside the archive, and
// rewriting it would copy that file in.
std::vector<std::string> dataFiles(std::string_view path) {
    // Made absolute and normalised so that it can be compared with the parent folders of the files
    // found.
    const fs::path root = fs::absolute(fs::path(path)).lexically_normal();
    std::vector<std::string> out;
    for (std::string& file : IOUtils::FindFiles(path, true, "*")) {
        const fs::path p(file);
        const std::string name = p.filename().string();
        if (PersistUtils::IsReservedFileName(name)) continue;
        fs::path parent = p.parent_path().lexically_normal();
        // Identity names count only directly in the root; the same name in a sub-folder is
        // ordinary data. Normalising keeps a trailing slash, so for "/a/b/" the parent "/a/b"
        // matches only after the empty part is appended.
        if (ArchiveUtils::IsUnencryptedFile(name) && (parent == root || parent / "" == root)) continue;
        std::error_code ec;
        // symlink_status looks at the link itself, where status would report on its target.
        if (fs::is_symlink(fs::symlink_status(p, ec))) {
            Log::Warn("Skipped link in archive : " + file);
            continue;
        }
        out.push_back(std::move(file));
    }
    return out;
}

// Staged files at any depth (links and folders are not followed).
std::vector<fs::path> stagedFiles(std::string_view path) {
    // The list is complete before it is returned, so callers can rename or delete the files
    // without disturbing the walk.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(path), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
        if (PersistUtils::IsStagedFileName(it->path().filename().string())) out.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes each run handle the files in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// Sub-folders at any depth (links are not followed).
std::vector<fs::path> archiveFolders(std::string_view path) {
    // The archive's own folder is not in the result, so convert cleans that one separately.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(path), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_symlink(e2) && it->is_directory(e2)) out.push_back(it->path());
    }
    return out;
}

// The first line of a journal must equal this exactly, or the journal counts as damaged.
constexpr std::string_view JournalHead = "velmo archive conversion 1";

// Reads what convert writes: the head line, then "plain" or "encrypted " and the ucid. Anything
// else gives an absent value.
std::optional<ArchiveUtils::PendingConversion> parseJournal(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos || text.substr(0, nl) != JournalHead) return std::nullopt;
    std::string_view target = trim(text.substr(nl + 1));
    ArchiveUtils::PendingConversion p;
    if (target == "plain") return p;
    constexpr std::string_view enc = "encrypted ";
    // If no ucid follows, the trim above has already removed the space after "encrypted", so the
    // prefix test fails and the journal is rejected.
    if (!target.starts_with(enc) || target.size() == enc.size()) return std::nullopt;
    p.ToEncrypted = true;
    p.Ucid = std::string(trim(target.substr(enc.size())));
    return p;
}

// The key of the stored ucid, proven by the check code; absent (and logged) otherwise.
std::optional<ArchiveUtils::Bytes> verifiedKey(std::string_view path, const std::string& ucid) {
    const std::optional<ArchiveUtils::Bytes> key = ArchiveUtils::GuidToKey(ucid);
    if (!key) {
        Log::Error("Make key fail : " + ucid);
        return std::nullopt;
    }
    const std::string checkFile = identityFile(path, ArchiveUtils::CHECK_CODE_FILE);
    std::optional<ArchiveUtils::Bytes> check;
    try {
        // A failed read is logged and leaves check absent, so it ends in the same refusal as a
        // wrong code.
        check = IOUtils::ReadFile(checkFile);
    } catch (const std::exception&) {
        Log::Error("Read check code error : " + checkFile, std::current_exception());
    }
    // The test decodes check in place, which is fine for this local copy.
    if (!check || !ArchiveUtils::TestCheckCode(&*check, &*key)) {
        Log::Error("Check code test fail : " + ucid);
        return std::nullopt;
    }
    return key;
}

}  // namespace

// Check code files hold this text encoded with the archive's key, so a build with another value
// rejects every archive encrypted before.
const std::string_view ArchiveUtils::CHECK_CODE_STR = VELMO_ARCHIVE_CHECK_CODE;

ArchiveUtils::Guid ArchiveUtils::ParseGuid(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) throw std::invalid_argument("Guid text is empty");
    if (text.front() == '{' || text.front() == '(') {
        const char close = text.front() == '{' ? '}' : ')';
        if (text.size() < 2 || text.back() != close)
            throw std::invalid_argument(
                fmt::format("Guid opened with '{0}' must close with '{1}'", text.front(), close));
        text = text.substr(1, text.size() - 2);
    }
    std::string_view hex;
    std::string joined;
    if (text.size() == 32) {
        hex = text;
    } else if (text.size() == 36) {
        // 8-4-4-4-12: hyphens at exactly these places.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash) {
                if (text[i] != '-')
                    throw std::invalid_argument("Guid groups must be 8-4-4-4-12 hex digits separated by '-'");
            } else {
                joined.push_back(text[i]);
            }
        }
        hex = joined;
    } else {
        throw std::invalid_argument(
            "Guid must be 32 hex digits, optionally as 8-4-4-4-12 with '-' and in braces or parentheses");
    }
    std::array<std::uint8_t, 16> raw{};  // in text order
    for (std::size_t i = 0; i < 16; ++i) {
        const int h = Support::HexValue(hex[2 * i]), l = Support::HexValue(hex[2 * i + 1]);
        if (h < 0 || l < 0) throw std::invalid_argument("Guid contains a character that is not a hex digit");
        raw[i] = static_cast<std::uint8_t>(h * 16 + l);
    }
    // The first three groups are stored little-endian.
    Guid g = raw;
    std::reverse(g.begin(), g.begin() + 4);
    std::reverse(g.begin() + 4, g.begin() + 6);
    std::reverse(g.begin() + 6, g.begin() + 8);
    return g;
}

std::string ArchiveUtils::GuidToString(const Guid& g) {
    // Text order: the first three groups are stored little-endian.
    const std::uint8_t text[16] = {g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6],
                                   g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]};
    const std::span<const std::uint8_t> t(text);
    std::string out;
    Support::AppendHex(out, t.subspan(0, 4));
    for (const auto& [at, n] : {std::pair{4, 2}, std::pair{6, 2}, std::pair{8, 2}, std::pair{10, 6}}) {
        out.push_back('-');
        Support::AppendHex(out, t.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n)));
    }
    return out;
}

// Turns the exceptions of ParseGuid into an absent value. Spellings that differ only in case,
// hyphens or brackets give the same key. An empty text is refused without a log entry.
std::optional<ArchiveUtils::Bytes> ArchiveUtils::GuidToKey(std::string_view guid) {
    if (guid.empty()) return std::nullopt;
    try {
        const Guid g = ParseGuid(guid);
        return Bytes(g.begin(), g.end());
    } catch (const std::exception& e) {
        Log::Error("Parse ucid to guid error. ucid=" + std::string(guid) + ", error=" + e.what(),
                   std::current_exception());
        return std::nullopt;
    }
}

// Produces the content of the check code file; a null or empty key gives an absent value.
std::optional<ArchiveUtils::Bytes> ArchiveUtils::EncryptCheckCode(const Bytes* key) {
    if (!key || key->empty()) return std::nullopt;
    Bytes data(CHECK_CODE_STR.begin(), CHECK_CODE_STR.end());
    DataUtils::XorEncode(data, *key);
    return data;
}

// Decodes the caller's buffer in place, so after the call it no longer holds the encoded bytes,
// whatever the result.
bool ArchiveUtils::TestCheckCode(Bytes* data, const Bytes* key) {
    if (!data || !key) return false;
    if (key->empty()) {
        Log::Error("Test check code error : the key is empty");
        return false;
    }
    DataUtils::XorDecode(*data, *key);
    const std::string text(data->begin(), data->end());
    if (text == CHECK_CODE_STR) return true;
    Log::Error("Test check code error : " + text);
    return false;
}

std::string ArchiveUtils::InitArchivePath(std::string_view path, std::int32_t archiveVer,
                                          std::string_view ucid, bool isEncrypted) {
    IOUtils::CreateDir(path);
    IOUtils::WriteTextFile(identityFile(path, VER_FILE), std::to_string(archiveVer));
    IOUtils::WriteTextFile(identityFile(path, UCID_FILE), ucid);
    // A plain archive gets no check code file, and encoding and decoding take that absence to mean
    // plain.
    if (isEncrypted) {
        const std::optional<Bytes> key = GuidToKey(ucid);
        const std::optional<Bytes> code = EncryptCheckCode(key ? &*key : nullptr);
        IOUtils::WriteFile(identityFile(path, CHECK_CODE_FILE),
                           code ? std::span<const std::uint8_t>(*code) : std::span<const std::uint8_t>());
    }
    return std::string(path);
}

// Encrypts a plain archive, or moves an encrypted one to the key of a new ucid. Without a new ucid
// a plain archive uses its stored one, and an encrypted one is left alone. An empty new ucid also
// leaves an encrypted archive alone, but on a plain one it fails because no key can be made from
// it.
bool ArchiveUtils::EncodeArchivePath(std::string_view path, std::optional<std::string_view> newUcid) {
    if (path.empty() || !IOUtils::ExistDir(path)) return false;
    const std::string ucidFile = identityFile(path, UCID_FILE);
    // A new ucid that is no GUID fails before anything is changed.
    std::optional<Bytes> newKey;
    if (newUcid && !newUcid->empty()) {
        newKey = GuidToKey(*newUcid);
        if (!newKey) {
            Log::Error("Make key fail : " + std::string(*newUcid));
            return false;
        }
    }
    // Has to come before the check code and ucid are read: a committed conversion may still
    // replace both, and leftover staged files must not mix with new ones.
    if (!FinishConversion(path)) return false;
    std::optional<Bytes> oldKey;
    if (IOUtils::ExistFile(identityFile(path, CHECK_CODE_FILE))) {
        Log::Debug("Archive path is encrypted : {0}", path);
        if (!newUcid || newUcid->empty()) return true;
        const std::optional<std::string> stored = readUcid(path);
        if (!stored) {
            Log::Error("Cannot find ucid : " + ucidFile);
            return false;
        }
        // Compared as text, so the same GUID in another spelling still goes through a full
        // conversion and its new spelling is stored.
        if (*stored == *newUcid) return true;
        // Left absent for a plain archive, which tells convert to read the files as text.
        oldKey = verifiedKey(path, *stored);
        if (!oldKey) return false;
    }
    std::string ucid;
    if (newUcid) {
        ucid = std::string(*newUcid);
    } else {
        const std::optional<std::string> stored = readUcid(path);
        if (!stored) {
            Log::Error("Cannot find ucid : " + ucidFile);
            return false;
        }
        ucid = *stored;
    }
    // A new ucid was already parsed above; only the stored one is parsed here.
    const std::optional<Bytes> key = newKey ? newKey : GuidToKey(ucid);
    if (!key) {
        Log::Error("Make key fail : " + ucid);
        return false;
    }
    // The ucid is passed on only when the caller gave one, so otherwise its file is not rewritten.
    return convert(path, oldKey ? &*oldKey : nullptr, &*key,
                   newUcid ? std::optional<std::string_view>(ucid) : std::nullopt);
}

// An archive that is already plain counts as success. The ucid file stays, so the archive can
// later be encrypted again without naming a ucid.
bool ArchiveUtils::DecodeArchivePath(std::string_view path) {
    if (path.empty() || !IOUtils::ExistDir(path)) return false;
    if (!FinishConversion(path)) return false;
    if (!IOUtils::ExistFile(identityFile(path, CHECK_CODE_FILE))) return true;
    const std::optional<std::string> ucid = readUcid(path);
    if (!ucid) {
        Log::Error("Cannot find ucid : " + identityFile(path, UCID_FILE));
        return false;
    }
    const std::optional<Bytes> key = verifiedKey(path, *ucid);
    if (!key) return false;
    return convert(path, &*key, nullptr, std::nullopt);
}

// Stages every data file re-written from `fromKey` (absent: plain) to `toKey`
// (absent: plain), then the identity files, commits and completes. A file that
// cannot be read, or fails its check, is left as it is (its failure is logged):
// rewriting a damaged keyed file as text would make it pass the new key's check.
bool ArchiveUtils::convert(std::string_view path, const Bytes* fromKey, const Bytes* toKey,
                           std::optional<std::string_view> newUcid) {
    // Undoes an attempt that did not reach its commit: the originals are still untouched, so
    // removing the staged copies restores the archive. Errors are ignored, as FinishConversion
    // removes leftovers when it finds no journal.
    const auto dropStaged = [&] {
        std::error_code ec;
        for (const fs::path& p : stagedFiles(path)) fs::remove(p, ec);
    };
    try {
        // Leftovers of killed writes go with the conversion, in every folder it rewrites.
        PersistUtils::RemoveStaleTemporaries(path);
        for (const fs::path& d : archiveFolders(path)) PersistUtils::RemoveStaleTemporaries(d.string());
        // The list is taken before the first staged file is written, and staged names are
        // reserved, so the conversion never reads its own output.
        for (const std::string& file : dataFiles(path)) {
            const fs::path p(file);
            const std::string dir = p.parent_path().string(), name = p.filename().string();
            const std::optional<std::string> text =
                fromKey ? PersistUtils::ReadDataFile(dir, name, fromKey) : IOUtils::ReadTextFile(file);
            if (!text) continue;
            const std::optional<Bytes> bytes = PersistUtils::WriteData(name, *text, toKey);
            // Unlike an unreadable source, which is skipped, this ends the whole conversion
            // through the catch below.
            if (!bytes) throw std::runtime_error("cannot make the new bytes of " + file);
            // Staged in the same folder as the original, so the later rename stays within one file
            // system and replaces the file in a single step.
            PersistUtils::WriteFileAtomically(dir, PersistUtils::StagedFileName(name), *bytes);
        }
        // Staged like the data, so the stored ucid changes only after the commit, together with
        // the files that need its key.
        if (newUcid)
            PersistUtils::WriteFileAtomically(path, PersistUtils::StagedFileName(UCID_FILE),
                                              Bytes(newUcid->begin(), newUcid->end()));
        // Dereferenced directly because toKey comes from GuidToKey and so holds 16 bytes, for
        // which EncryptCheckCode gives a value.
        if (toKey)
            PersistUtils::WriteFileAtomically(path, PersistUtils::StagedFileName(CHECK_CODE_FILE),
                                              *EncryptCheckCode(toKey));
        std::string journal(JournalHead);
        // The journal names the ucid the archive will have afterwards: the new one if given,
        // otherwise the stored one. For ucid X the text is the head line followed by "encrypted
        // X".
        journal += toKey ? "\nencrypted " + std::string(newUcid ? *newUcid : trim(readUcid(path).value_or(""))) + "\n"
                         : std::string("\nplain\n");
        // The commit point: from here on the conversion completes, now or on the next run.
        PersistUtils::WriteFileAtomically(path, CONVERT_FILE, Bytes(journal.begin(), journal.end()));
    } catch (const std::exception& e) {
        Log::Error("Archive conversion error : " + std::string(path) + ", " + e.what(), std::current_exception());
        dropStaged();
        return false;
    }
    // A false result from here does not mean the archive is unchanged: the journal may remain, and
    // the next call carries on from it.
    return FinishConversion(path);
}

// An absent value covers a missing, unreadable or damaged journal alike; FinishConversion tells
// the first apart by testing for the file beforehand.
std::optional<ArchiveUtils::PendingConversion> ArchiveUtils::PendingConversionOf(std::string_view path) {
    const std::string journal = identityFile(path, CONVERT_FILE);
    if (!IOUtils::ExistFile(journal)) return std::nullopt;
    const std::optional<std::string> text = IOUtils::ReadTextFile(journal);
    if (!text) return std::nullopt;
    return parseJournal(*text);
}

bool ArchiveUtils::FinishConversion(std::string_view path) {
    if (path.empty() || !IOUtils::ExistDir(path)) return false;
    const fs::path root(path);
    const std::string journal = identityFile(path, CONVERT_FILE);
    std::error_code ec;
    if (!fs::exists(journal, ec)) {
        // Staged by a conversion that never committed: the archive is still as it was.
        for (const fs::path& p : stagedFiles(path)) {
            if (fs::remove(p, ec)) Log::Info("Removed the staged file of an unfinished conversion : " + p.string());
        }
        return true;
    }
    const std::optional<PendingConversion> pending = PendingConversionOf(path);
    if (!pending) {
        Log::Error("Archive conversion journal is damaged : " + journal);
        return false;
    }
    std::set<fs::path> dirs;
    for (const fs::path& staged : stagedFiles(path)) {
        const std::string name = staged.filename().string();
        const fs::path target = staged.parent_path() / name.substr(1, name.size() - 1 - std::string_view(".staged").size());
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            Log::Error(fmt::format("Archive conversion error : cannot move {0} to {1}: {2}", staged.string(),
                                   target.string(), std::strerror(errno)));
            return false;
        }
        dirs.insert(staged.parent_path());
    }
    // The staged files were flushed when they were written; the renames need their folders flushed.
    for (const fs::path& d : dirs) Support::SyncFolder(d);
    if (!pending->ToEncrypted) {
        const fs::path check = root / CHECK_CODE_FILE;
        if (!fs::remove(check, ec) && ec) {
            Log::Error("Archive conversion error : cannot delete " + check.string() + ": " + ec.message());
            return false;
        }
    }
    Support::SyncFolder(root);
    if (!fs::remove(journal, ec) && ec) {
        Log::Error("Archive conversion error : cannot delete " + journal + ": " + ec.message());
        return false;
    }
    Support::SyncFolder(root);
    Log::Debug("Archive conversion finished : {0}", path);
    return true;
}

// Matches the whole name, case included, and ignores the folder; callers that care where the file
// lies must test that themselves.
bool ArchiveUtils::IsUnencryptedFile(std::string_view name) {
    return std::find(UnencryptedFiles.begin(), UnencryptedFiles.end(), name) != UnencryptedFiles.end();
}

}  // namespace Tech::Velmo::Utils

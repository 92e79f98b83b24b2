#include "velmo_lite/Utils/ArchiveUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include <filesystem>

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

constexpr bool validCheckCode(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}
static_assert(validCheckCode(VELMO_ARCHIVE_CHECK_CODE),
              "the archive check code must be 64 ASCII letters and digits");

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

std::optional<std::string> readUcid(std::string_view path) {
    std::optional<std::string> text = IOUtils::ReadTextFile(identityFile(path, ArchiveUtils::UCID_FILE));
    if (!text) return std::nullopt;
    return std::string(trim(*text));
}

// The data files of an archive: every file at any depth except the identity
// files directly in it and temporary files of interrupted writes.
std::vector<std::string> dataFiles(std::string_view path) {
    namespace fs = std::filesystem;
    const fs::path root = fs::absolute(fs::path(path)).lexically_normal();
    std::vector<std::string> out;
    for (std::string& file : IOUtils::FindFiles(path, true, "*")) {
        const fs::path p(file);
        const std::string name = p.filename().string();
        if (PersistUtils::IsTempFileName(name)) continue;
        fs::path parent = p.parent_path().lexically_normal();
        if (ArchiveUtils::IsUnencryptedFile(name) && (parent == root || parent / "" == root)) continue;
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace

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
        const int h = hexValue(hex[2 * i]), l = hexValue(hex[2 * i + 1]);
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
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:"
        "02x}",
        g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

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

std::optional<ArchiveUtils::Bytes> ArchiveUtils::EncryptCheckCode(const Bytes* key) {
    if (!key || key->empty()) return std::nullopt;
    Bytes data(CHECK_CODE_STR.begin(), CHECK_CODE_STR.end());
    DataUtils::XorEncode(data, *key);
    return data;
}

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
    if (isEncrypted) {
        const std::optional<Bytes> key = GuidToKey(ucid);
        const std::optional<Bytes> code = EncryptCheckCode(key ? &*key : nullptr);
        IOUtils::WriteFile(identityFile(path, CHECK_CODE_FILE),
                           code ? std::span<const std::uint8_t>(*code) : std::span<const std::uint8_t>());
    }
    return std::string(path);
}

bool ArchiveUtils::EncodeArchivePath(std::string_view path, std::optional<std::string_view> newUcid) {
    if (path.empty() || !IOUtils::ExistDir(path)) return false;
    const std::string ucidFile = identityFile(path, UCID_FILE);
    // Files of the old key that failed to decode: rewriting their keyed bytes as
    // text would turn a damaged file into one that passes the new key's check.
    std::vector<std::string> undecoded;
    // A new ucid that is no GUID fails before anything is changed.
    std::optional<Bytes> newKey;
    if (newUcid) {
        newKey = GuidToKey(*newUcid);
        if (!newKey && !newUcid->empty()) {
            Log::Error("Make key fail : " + std::string(*newUcid));
            return false;
        }
    }
    if (IOUtils::ExistFile(identityFile(path, CHECK_CODE_FILE))) {
        Log::Debug("Archive path is encrypted : {0}", path);
        if (!newUcid || newUcid->empty()) return true;
        const std::optional<std::string> stored = readUcid(path);
        if (!stored) {
            Log::Error("Cannot find ucid : " + ucidFile);
            return false;
        }
        if (*stored == *newUcid) return true;
        if (!decodeArchive(path, &undecoded)) return false;
    }
    if (newUcid) {
        if (!newKey) {
            Log::Error("Make key fail : " + std::string(*newUcid));
            return false;
        }
        if (!IOUtils::WriteTextFile(ucidFile, *newUcid)) return false;
    } else if (!IOUtils::ExistFile(ucidFile)) {
        Log::Error("Cannot find ucid : " + ucidFile);
        return false;
    }
    const std::optional<std::string> ucid = readUcid(path);
    if (!ucid) {
        Log::Error("Cannot find ucid : " + ucidFile);
        return false;
    }
    const std::optional<Bytes> key = GuidToKey(*ucid);
    if (!key) {
        Log::Error("Make key fail : " + *ucid);
        return false;
    }
    const std::optional<Bytes> code = EncryptCheckCode(&*key);
    if (!IOUtils::WriteFile(identityFile(path, CHECK_CODE_FILE), *code)) return false;
    for (const std::string& file : dataFiles(path)) {
        if (std::find(undecoded.begin(), undecoded.end(), file) != undecoded.end()) continue;
        const std::filesystem::path p(file);
        // An unreadable file is left as it is (IOUtils has logged why) rather than replaced by an empty one.
        const std::optional<std::string> text = IOUtils::ReadTextFile(file);
        if (!text) continue;
        PersistUtils::WriteDataFile(p.parent_path().string(), p.filename().string(), *text, &*key);
    }
    return true;
}

bool ArchiveUtils::DecodeArchivePath(std::string_view path) {
    return decodeArchive(path, nullptr);
}

// `kept` (when given) receives the data files left keyed because they failed to decode.
bool ArchiveUtils::decodeArchive(std::string_view path, std::vector<std::string>* kept) {
    if (path.empty() || !IOUtils::ExistDir(path)) return false;
    const std::string checkFile = identityFile(path, CHECK_CODE_FILE);
    if (!IOUtils::ExistFile(checkFile)) return true;
    const std::optional<std::string> ucid = readUcid(path);
    if (!ucid) {
        Log::Error("Cannot find ucid : " + identityFile(path, UCID_FILE));
        return false;
    }
    const std::optional<Bytes> key = GuidToKey(*ucid);
    if (!key) {
        Log::Error("Make key fail : " + *ucid);
        return false;
    }
    std::optional<Bytes> check;
    try {
        check = IOUtils::ReadFile(checkFile);
    } catch (const std::exception&) {
        Log::Error("Read check code error : " + checkFile, std::current_exception());
    }
    if (!check || !TestCheckCode(&*check, &*key)) {
        Log::Error("Check code test fail : " + *ucid);
        return false;
    }
    for (const std::string& file : dataFiles(path)) {
        const std::filesystem::path p(file);
        const std::string dir = p.parent_path().string(), name = p.filename().string();
        // A file that fails its check keeps its bytes (ReadDataFile has logged why)
        // instead of being replaced by an empty file.
        const std::optional<std::string> text = PersistUtils::ReadDataFile(dir, name, &*key);
        if (!text || !PersistUtils::WriteDataFile(dir, name, *text)) {
            if (kept) kept->push_back(file);
        }
    }
    IOUtils::DeleteFile(checkFile);
    return true;
}

bool ArchiveUtils::IsUnencryptedFile(std::string_view name) {
    return std::find(UnencryptedFiles.begin(), UnencryptedFiles.end(), name) != UnencryptedFiles.end();
}

}  // namespace Tech::Velmo::Utils

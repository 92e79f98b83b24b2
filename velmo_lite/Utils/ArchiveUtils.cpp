#include "velmo_lite/Utils/ArchiveUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "velmo_lite/Logger/Log.h"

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
static_assert(validCheckCode(VELMO_ARCHIVE_CHECK_CODE), "the archive check code must be 64 ASCII letters and digits");

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

const std::string_view ArchiveUtils::CHECK_CODE_STR = VELMO_ARCHIVE_CHECK_CODE;

ArchiveUtils::Guid ArchiveUtils::ParseGuid(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) throw std::invalid_argument("Guid text is empty");
    if (text.front() == '{' || text.front() == '(') {
        const char close = text.front() == '{' ? '}' : ')';
        if (text.size() < 2 || text.back() != close)
            throw std::invalid_argument(fmt::format("Guid opened with '{0}' must close with '{1}'", text.front(), close));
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
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                       g[15]);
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

bool ArchiveUtils::IsUnencryptedFile(std::string_view name) {
    return std::find(UnencryptedFiles.begin(), UnencryptedFiles.end(), name) != UnencryptedFiles.end();
}

}  // namespace Tech::Velmo::Utils

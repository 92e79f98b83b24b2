/*
 * Converts text between UTF-8 and UTF-16, hashes it, tests and parses numbers, and formats byte
 * sizes, keeping no state between calls. One decoder, nextCodePoint, serves hashing, conversion,
 * length counting and repair, so they agree on how many replacements an invalid sequence yields.
 * The number tests share matchNumber and look at shape alone, while the To functions parse on
 * their own and fall back to the caller's default, so a text can pass one and fail the other.
 */
#include "velmo_lite/Utils/StringUtils.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace Tech::Velmo::Utils {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at `i` and advances it; an invalid or truncated
// sequence yields U+FFFD and consumes one byte (as decoders commonly do).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // i must lie inside s. At least one byte is consumed on each path, which is what lets the
    // callers' loops end.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to
    // 0, below 0x80, and becomes two replacements, one for each byte.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // Lone continuation bytes 80 to BF and lead bytes from F8 up end here.
        ++i;
        return Replacement;
    }
    // Must precede the loop, which reads up to len - 1 bytes past i.
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return Replacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            // Skipping just the lead byte keeps a following character: E2 41 42 gives U+FFFD, then
            // "A" and "B".
            ++i;
            return Replacement;
        }
        // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates belong to UTF-16 alone; letting them through would put unpaired halves into
    // ToUtf16's output.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return Replacement;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Does not check its input: cp must be at most 0x10FFFF and no surrogate, as its callers ensure.
// U+00E9 becomes C3 A9, from the upper bits 3 and the lower six bits 0x29.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The regular-expression end anchor also matches before one final line feed.
std::string_view dropFinalLineFeed(std::string_view v) {
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    return v;
}

// [+-]? when `sign`, then [0-9]* [.]? [0-9]* (or [0-9]+ when `integer`),
// then one character of `suffix` when given.
bool matchNumber(std::string_view v, bool sign, bool integer, std::string_view suffix) {
    // The decimal form needs no digits, so "", "+" and "." match; the integer form needs at least
    // one. The suffix is cut off before the digits are scanned.
    auto check = [&](std::string_view s) {
        std::size_t i = 0;
        if (!suffix.empty()) {
            if (s.empty() || suffix.find(s.back()) == std::string_view::npos) return false;
            s.remove_suffix(1);
        }
        if (sign && i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t digits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
        if (integer) return digits > 0 && i == s.size();
        if (i < s.size() && s[i] == '.') ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i == s.size();
    };
    // The whole text is tried first, then once more without one final line feed: "12\n" is an
    // integer, "12\n\n" is not.
    if (check(v)) return true;
    std::string_view trimmed = dropFinalLineFeed(v);
    return trimmed.size() != v.size() && check(trimmed);
}

std::string_view trimSpace(std::string_view v) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    while (!v.empty() && space(v.back())) v.remove_suffix(1);
    return v;
}

// Accepts surrounding white space and one leading plus, and leaves out untouched on failure so
// that the caller's default survives.
template <class F>
bool parseFloating(std::string_view value, F& out) {
    std::string_view v = trimSpace(value);
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed by hand. Without this test
        // "+-5" would parse as -5.
        if (!v.empty() && v.front() == '-') return false;
    }
    if (v.empty()) return false;
    F parsed{};
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
    // The end test refuses trailing characters as in "1.5x"; a value beyond the type's range, such
    // as "1e999", fails through ec.
    if (ec != std::errc() || end != v.data() + v.size()) return false;
    out = parsed;
    return true;
}

// size / denominator rounded half away from zero, as "0.00"; size > 0 here.
std::string twoDecimals(std::int64_t size, std::int64_t denominator) {
    std::int64_t whole = size / denominator;
    // Adding half the denominator rounds to the nearest hundredth: 1536 over 1024 leaves 512, and
    // (51200 + 512) / 1024 is 50, so "1.50".
    std::int64_t frac = ((size % denominator) * 100 + denominator / 2) / denominator;
    // Rounding can reach a full unit: 2047 over 1024 gives frac 100, which must carry to "2.00".
    if (frac == 100) ++whole, frac = 0;
    return fmt::format("{}.{:02}", whole, frac);
}

}  // namespace

// Hashes the UTF-16 units of the text, h = h * 131 + unit, wrapping at 32 bits; "ab" gives 97 *
// 131 + 98 = 12805. PersistUtils stores this value in data files and derives key offsets from it,
// so a changed result would make existing keyed files unreadable.
std::int32_t StringUtils::IntHash(std::string_view str) {
    // Powers of 131 (mod 2^32) for eight-unit steps over ASCII runs: the
    // eight products do not depend on h, so they run in parallel instead of
    // one serial multiply per unit. Same value as the unit-by-unit loop.
    static constexpr std::uint32_t P1 = 131u, P2 = P1 * P1, P3 = P2 * P1, P4 = P3 * P1, P5 = P4 * P1, P6 = P5 * P1,
                                   P7 = P6 * P1, P8 = P7 * P1;
    std::uint32_t h = 0;
    std::size_t i = 0;
    const std::size_t n = str.size();
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The mask holds the top bit of eight bytes, so zero means all are ASCII, whatever the
            // byte order. A block that fails advances by one character below and is then tested
            // again.
            if ((word & 0x8080808080808080ull) == 0) {
                h = h * P8 + p[i] * P7 + p[i + 1] * P6 + p[i + 2] * P5 + p[i + 3] * P4 + p[i + 4] * P3 +
                    p[i + 5] * P2 + p[i + 6] * P1 + p[i + 7];
                i += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(str[i]);
        if (b < 0x80) {
            h = h * 131u + b;
            ++i;
            continue;
        }
        const char32_t cp = nextCodePoint(str, i);
        // Characters above U+FFFF count as two units, to agree with the UTF-16 overload. For
        // U+1F600 v is 0xF600, giving D83D and DE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            h = h * 131u + static_cast<std::uint32_t>(0xD800 + (v >> 10));
            h = h * 131u + static_cast<std::uint32_t>(0xDC00 + (v & 0x3FF));
        } else {
            h = h * 131u + static_cast<std::uint32_t>(cp);
        }
    }
    return static_cast<std::int32_t>(h);
}

// Takes the units as they are, so an unpaired surrogate is hashed itself and not as U+FFFD.
std::int32_t StringUtils::IntHash(std::u16string_view str) {
    std::uint32_t h = 0;
    for (char16_t c : str) h = h * 131u + c;
    return static_cast<std::int32_t>(h);
}

// These tests ignore range and do not trim: "99999999999" passes IsInt though ToInt returns its
// default, and " 5" fails IsInt though ToInt reads 5.
bool StringUtils::IsNum(std::string_view value) { return matchNumber(value, true, false, {}); }
bool StringUtils::IsFloat(std::string_view value) { return matchNumber(value, true, false, "f|F"); }
bool StringUtils::IsDouble(std::string_view value) { return matchNumber(value, true, false, "d|D"); }
bool StringUtils::IsInt(std::string_view value) { return matchNumber(value, true, true, {}); }
bool StringUtils::IsLong(std::string_view value) { return matchNumber(value, true, true, "l|L"); }
bool StringUtils::IsUnsignedNum(std::string_view value) { return matchNumber(value, false, false, {}); }
bool StringUtils::IsUnsignedInt(std::string_view value) { return matchNumber(value, false, true, {}); }

// Decimal only. Overflow, trailing characters and blank text all give the default, so a caller
// cannot tell them from a parsed value equal to it.
std::int32_t StringUtils::ToInt(std::string_view value, std::int32_t defaultValue) {
    std::string_view v = trimSpace(value);
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-') return defaultValue;
    }
    if (v.empty()) return defaultValue;
    std::int32_t parsed = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed, 10);
    if (ec != std::errc() || end != v.data() + v.size()) return defaultValue;
    return parsed;
}

float StringUtils::ToFloat(std::string_view value, float defaultValue) {
    float out = defaultValue;
    return parseFloating(value, out) ? out : defaultValue;
}

double StringUtils::ToDouble(std::string_view value, double defaultValue) {
    double out = defaultValue;
    return parseFloating(value, out) ? out : defaultValue;
}

// Absent stays absent, distinct from empty. Invalid bytes are replaced here, while ToBytes copies
// without checking, so a round trip is exact for valid UTF-8.
std::optional<std::string> StringUtils::FromBytes(const std::optional<Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return ValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<Bytes> StringUtils::ToBytes(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return Bytes(value->begin(), value->end());
}

std::string StringUtils::BytesSizeStr(std::int64_t size) {
    // 1048575 is still shown in KB, as "1024.00 KB", and 1048576 becomes "1.00 MB".
    if (size > 0xFFFFF) return twoDecimals(size, 1048576) + " MB";
    // 1024 itself stays "1024 Bytes" and 1025 is "1.00 KB". Zero and negative sizes also end here,
    // which keeps twoDecimals to positive values.
    if (size <= 1024) return fmt::format("{} Bytes", size);
    return twoDecimals(size, 1024) + " KB";
}

std::u16string StringUtils::ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: four bytes give at most two units, and an invalid byte gives
    // one.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string StringUtils::FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the low half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, Replacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// Equals ToUtf16(utf8).size() without building the string; an invalid byte counts as one unit.
std::size_t StringUtils::Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            ++n;
            continue;
        }
        n += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    }
    return n;
}

// Valid input comes back unchanged. A replacement takes three bytes, so the result can outgrow the
// reserved size, up to three times the input.
std::string StringUtils::ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        appendUtf8(out, nextCodePoint(bytes, i));
    }
    return out;
}

}  // namespace Tech::Velmo::Utils

#include "velmo_lite/Algo/Utf8Text.h"

#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace Tech::Velmo::Algo::String {

namespace {
// Offset of the first non-ASCII byte at or after i (8 bytes at a time), or the size.
std::size_t asciiRun(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (const std::uint64_t high = w & 0x8080808080808080ull) return i + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    }
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}
}  // namespace

bool Utf8Text::IsValid(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        i = asciiRun(text, i);
        if (i >= n) return true;
        const unsigned char c = p[i];
        // Three-byte forms outside E0 and ED (most CJK text) need only the continuation test.
        if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 3 <= n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::size_t Utf8Text::Utf16Length(std::string_view text) {
    // One unit per byte that is not a continuation byte (10xxxxxx), one more
    // per four-byte lead (11110xxx); eight bytes at a time.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (!(w & kHigh)) {
            n += 8;
            continue;
        }
        const std::uint64_t cont = w & ~(w << 1) & kHigh;             // bit 7 set, bit 6 clear
        const std::uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & kHigh;  // 1111xxxx
        // Flags sit in bit 7 of each byte: a multiply adds them into the top byte.
        n += 8 - static_cast<std::size_t>(((cont >> 7) * 0x0101010101010101ull) >> 56) +
             static_cast<std::size_t>(((four >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (unsigned char c : text.substr(i)) {
        n += (c & 0xC0) != 0x80;
        n += c >= 0xF0;
    }
    return n;
}

std::string_view Utf8Text::Valid(std::string_view text, std::string& storage) {
    if (IsValid(text)) return text;
    storage.clear();
    storage.reserve(text.size() + 8);
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(storage), 0xFFFD);
    return storage;
}

}  // namespace Tech::Velmo::Algo::String

/*
 * Decodes the UTF-8 character at a byte position and tests it against a fixed set of space code
 * points; the scanning and trimming are built on that one test. Forward scans advance by the byte
 * length it returns, while backward scans probe the possible starts before the end. Trimmed
 * results are views into the caller's text, so they must not outlive it.
 */
#include "velmo_lite/Algo/WhiteSpace.h"

namespace Tech::Velmo::Algo::String {

namespace {
bool isSpaceCodePoint(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Without the cast, a byte from 0x80 up could be negative where char is signed and pass for ASCII
// in At.
unsigned char byteAt(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }
}  // namespace

std::size_t WhiteSpace::At(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const unsigned char b0 = byteAt(text, pos);
    if (b0 < 0x80) return isSpaceCodePoint(b0) ? 1 : 0;
    if ((b0 & 0xE0) == 0xC0 && pos + 1 < text.size()) {
        const unsigned char b1 = byteAt(text, pos + 1);
        if ((b1 & 0xC0) != 0x80) return 0;
        return isSpaceCodePoint(static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F))) ? 2 : 0;
    }
    // Example: E3 80 80 decodes to 0x3000 and returns 3; a sequence cut off by the end of the text
    // falls through to 0.
    if ((b0 & 0xF0) == 0xE0 && pos + 2 < text.size()) {
        const unsigned char b1 = byteAt(text, pos + 1), b2 = byteAt(text, pos + 2);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        return isSpaceCodePoint(static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F))) ? 3
                                                                                                                 : 0;
    }
    return 0;
}

std::size_t WhiteSpace::Before(std::string_view text, std::size_t end) {
    if (end == 0 || end > text.size()) return 0;
    // White space is at most three bytes long; try each start.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        // The length must match exactly: for " a" with end 2, len 2 finds the one-byte space,
        // which does not end at end.
        if (At(text, end - len) == len) return len;
    }
    return 0;
}

std::size_t WhiteSpace::LeadingLength(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t n = At(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

std::string_view WhiteSpace::TrimStart(std::string_view text) { return text.substr(LeadingLength(text)); }

std::string_view WhiteSpace::TrimEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t n = Before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

std::string_view WhiteSpace::Trim(std::string_view text) { return TrimEnd(TrimStart(text)); }

}  // namespace Tech::Velmo::Algo::String

#pragma once
// Bytes as hexadecimal digits and back: the one hex encoder of the code base
// (digests, keys, GUID keys, percent escapes).
//
//     Support::ToHex(digest)             // "00abff10"
//     Support::AppendPercentEscape(s, ' ') // s += "%20"
//
// Header only, like LazyLibrary.h: host/ and velmo_lite may not depend on each other.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tech::Velmo::Support {

enum class HexCase { Lower, Upper };

// Each byte as two digits, in order.
inline void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower) {
    const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    out.reserve(out.size() + bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
}

inline std::string ToHex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower) {
    std::string out;
    AppendHex(out, bytes, letters);
    return out;
}

// "%XX" with upper-case digits, as URIs and forms escape a byte.
inline void AppendPercentEscape(std::string& out, std::uint8_t byte) {
    out.push_back('%');
    AppendHex(out, std::span<const std::uint8_t>(&byte, 1), HexCase::Upper);
}

// The value of one hex digit of either case; -1 for any other character.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits of either case; absent for an odd count or a non-digit.
inline std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

}  // namespace Tech::Velmo::Support

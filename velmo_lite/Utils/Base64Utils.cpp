/*
 * Converts between bytes and Base64 text by packing three bytes into a 24-bit number and cutting
 * it into four 6-bit alphabet indices, or the reverse. Encode sizes the string and hands the work
 * to EncodeTo, while Decode looks characters up in a table built at compile time and gives up at
 * the first bad one.
 */
#include "velmo_lite/Utils/Base64Utils.h"

#include <array>

namespace Tech::Velmo::Utils {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet stay at -1, which Decode reads as invalid; the table has 256
// entries so that an unsigned char can index it unchecked.
constexpr std::array<std::int8_t, 256> reverseTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto Reverse = reverseTable();

}  // namespace

std::string Base64Utils::Encode(std::span<const std::uint8_t> b) {
    std::string out(EncodedSize(b.size()), '\0');
    EncodeTo(b, out.data());
    return out;
}

void Base64Utils::EncodeTo(std::span<const std::uint8_t> b, char* o) {
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3, o += 4) {
        // For "Man", n is 0x4D616E, whose 6-bit parts 19, 22, 5 and 46 give "TWFu".
        const std::uint32_t n = (std::uint32_t{b[i]} << 16) | (std::uint32_t{b[i + 1]} << 8) | b[i + 2];
        o[0] = Alphabet[(n >> 18) & 63];
        o[1] = Alphabet[(n >> 12) & 63];
        o[2] = Alphabet[(n >> 6) & 63];
        o[3] = Alphabet[n & 63];
    }
    // One or two bytes are left over; the missing ones count as zero bits, so the single byte 0x4D
    // becomes "TQ==".
    if (i < b.size()) {
        const bool two = i + 1 < b.size();
        const std::uint32_t n = (std::uint32_t{b[i]} << 16) | (two ? std::uint32_t{b[i + 1]} << 8 : 0);
        o[0] = Alphabet[(n >> 18) & 63];
        o[1] = Alphabet[(n >> 12) & 63];
        o[2] = two ? Alphabet[(n >> 6) & 63] : '=';
        o[3] = '=';
    }
}

std::optional<std::vector<std::uint8_t>> Base64Utils::Decode(std::string_view s) {
    if (s.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        const bool last = i + 4 == s.size();
        int pad = 0;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = s[i + k];
            if (c == '=') {
                // Padding only closes the last group, at most two, nothing after it.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                // Shifting for '=' too keeps the real bytes at bits 16 and 8, where the pushes
                // below expect them.
                n <<= 6;
                continue;
            }
            if (pad) return std::nullopt;
            const int v = Reverse[static_cast<unsigned char>(c)];
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace Tech::Velmo::Utils

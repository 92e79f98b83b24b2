#include "velmo_lite/Algo/Utf8Text.h"

#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "support/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_UTF8_X86 1
#endif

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
#ifdef VELMO_UTF8_X86

// Well-formedness 32 bytes at a time: each byte and the one before it are
// classified by three 16-entry tables whose AND is nonzero exactly for the
// malformed pairs (a lead not followed by a continuation, a stray
// continuation, overlong forms, surrogates, values above U+10FFFF); the
// third and fourth bytes of longer forms are checked from the bytes two and
// three back.
constexpr std::uint8_t kTooShort = 1 << 0;   // lead or ASCII, then lead or ASCII
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5.. 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5.. 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // continuation, then continuation (unless a longer form's)
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table16(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2,
                                                       std::uint8_t t3, std::uint8_t t4, std::uint8_t t5,
                                                       std::uint8_t t6, std::uint8_t t7, std::uint8_t t8,
                                                       std::uint8_t t9, std::uint8_t t10, std::uint8_t t11,
                                                       std::uint8_t t12, std::uint8_t t13, std::uint8_t t14,
                                                       std::uint8_t t15) {
    return _mm256_setr_epi8(static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
                            static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
                            static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
                            static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15),
                            static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
                            static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
                            static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
                            static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15));
}

__attribute__((target("avx2"))) bool isValidAvx2(const unsigned char* p, std::size_t n) {
    const __m256i high1 = table16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                                  kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                                  kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    const std::uint8_t big = kCarry | kTooLarge | kTooLarge1000;
    const __m256i low1 = table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                                 kCarry | kTooLarge, big, big, big, big, big, big, big, big, big | kSurrogate, big, big);
    const std::uint8_t cont = kTooLong | kOverlong2 | kTwoConts;
    const __m256i high2 = table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                  cont | kOverlong3 | kTooLarge1000 | kOverlong4, cont | kOverlong3 | kTooLarge,
                                  cont | kSurrogate | kTooLarge, cont | kSurrogate | kTooLarge, kTooShort, kTooShort,
                                  kTooShort, kTooShort);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // Nonzero where the block's last bytes start a form that the next block must finish.
    const __m256i incompleteAt = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                                  static_cast<char>(0xC0 - 1));
    __m256i error = _mm256_setzero_si256();
    __m256i prev = _mm256_setzero_si256();
    __m256i incomplete = _mm256_setzero_si256();
    alignas(32) unsigned char last[32] = {};
    for (std::size_t i = 0; i < n; i += 32) {
        __m256i in;
        if (i + 32 <= n) {
            in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        } else {
            // The rest, padded with ASCII (which ends any open form as an error).
            std::memcpy(last, p + i, n - i);
            in = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
        }
        if (_mm256_movemask_epi8(in) == 0) {
            // ASCII: only a form left open by the block before is an error.
            error = _mm256_or_si256(error, incomplete);
        } else {
            const __m256i carried = _mm256_permute2x128_si256(prev, in, 0x21);
            const __m256i prev1 = _mm256_alignr_epi8(in, carried, 15);
            const __m256i prev2 = _mm256_alignr_epi8(in, carried, 14);
            const __m256i prev3 = _mm256_alignr_epi8(in, carried, 13);
            const __m256i special = _mm256_and_si256(
                _mm256_and_si256(_mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                                 _mm256_shuffle_epi8(low1, _mm256_and_si256(prev1, nibble))),
                _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
            // Third bytes (two after E0..FF) and fourth bytes (three after F0..FF) must be continuations.
            const __m256i must = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                                                 _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
            const __m256i must80 = _mm256_and_si256(must, _mm256_set1_epi8(static_cast<char>(0x80)));
            error = _mm256_or_si256(error, _mm256_xor_si256(must80, special));
            incomplete = _mm256_subs_epu8(in, incompleteAt);
        }
        prev = in;
    }
    error = _mm256_or_si256(error, incomplete);
    return _mm256_testz_si256(error, error) != 0;
}
#endif
}  // namespace

bool Utf8Text::IsValid(std::string_view text) {
#ifdef VELMO_UTF8_X86
    if (text.size() >= 64 && Support::HaveAvx2()) return isValidAvx2(reinterpret_cast<const unsigned char*>(text.data()), text.size());
#endif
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

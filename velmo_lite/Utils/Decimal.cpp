/*
 * Turns text and integers into a 96-bit mantissa with a sign and a scale, and turns that form back
 * into text, doubles and an ordering. Both parsing entry points share one parser, which fills a
 * Parsed; they then cut its mantissa into three 32-bit words for FromParts. The work is done in an
 * unsigned 128-bit integer, so a mantissa can grow one digit past 96 bits before the limit is
 * tested. Values built from parts or by negation may carry a minus sign on zero, so printing and
 * comparing test for zero before they trust the sign.
 */
#include "velmo_lite/Utils/Decimal.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Tech::Velmo::Utils {

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr U128 MAX_MANTISSA = (static_cast<U128>(1) << 96) - 1;

// Exact up to n = 38, the largest power of ten that fits in 128 bits; Compare stays within 28.
U128 pow10(int n) {
    U128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

U128 mantissaOf(const Decimal& d) {
    return (static_cast<U128>(d.Hi()) << 64) | (static_cast<U128>(d.Mid()) << 32) | d.Lo();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class ParseError { None, Format, Overflow };

struct Parsed {
    U128 mantissa = 0;
    int scale = 0;
    bool negative = false;
};

// Scans the whole text before building the mantissa, so malformed text yields Format even if its
// digits would also overflow. The sign may already be set on failure, so callers use `out` after
// None alone.
ParseError parse(std::string_view text, Parsed& out) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        out.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string digits;  // integer and fraction digits, leading zeros dropped
    int intDigits = 0, fracDigits = 0;
    bool seenPoint = false, seenDigit = false;
    for (char c : text) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            seenDigit = true;
            if (seenPoint) ++fracDigits;
            // Integer zeros in front are skipped, but fraction zeros count: "0.05" gives digits
            // "05", intDigits 0 and fracDigits 2, hence mantissa 5 and scale 2.
            if (digits.empty() && c == '0') {
                if (!seenPoint) continue;  // a leading zero of the integer part
            } else if (!seenPoint) {
                ++intDigits;
            }
            digits.push_back(c);
        } else {
            // A second point, an exponent or a group separator ends here.
            return ParseError::Format;
        }
    }
    if (!seenDigit) return ParseError::Format;
    // `digits` now holds intDigits integer digits followed by fracDigits fraction digits
    // (fraction zeros kept so the scale survives).
    int keep = static_cast<int>(digits.size()) - std::max(0, fracDigits - Decimal::MAX_SCALE);
    // Runs again when rounding up reaches 2^96, each time from the original digits, so no digit is
    // rounded twice.
    for (;;) {
        U128 m = 0;
        int used = 0;
        while (used < keep) {
            const U128 next = m * 10 + static_cast<unsigned>(digits[used] - '0');
            if (next > MAX_MANTISSA) break;
            m = next;
            ++used;
        }
        // Fraction digits may be dropped, integer digits may not.
        if (used < intDigits) return ParseError::Overflow;
        // Round half to even on everything dropped.
        if (used < static_cast<int>(digits.size())) {
            const char first = digits[used];
            bool tail = false;
            for (std::size_t i = used + 1; i < digits.size() && !tail; ++i) tail = digits[i] != '0';
            // With m ending in 2, a dropped "5" leaves 2 and a dropped "51" gives 3; with m ending
            // in 3, a dropped "5" gives 4.
            const bool up = first > '5' || (first == '5' && (tail || (m & 1) != 0));
            if (up) ++m;
            if (m > MAX_MANTISSA) {
                // For 7.92281625142643375935439503355 the first pass keeps 29 digits, the 96-bit
                // maximum, and rounds past it; the second keeps 28 and gives
                // 7.922816251426433759354395034.
                keep = used - 1;  // rounding carried past 96 bits: give up one more digit
                if (keep < intDigits) return ParseError::Overflow;
                continue;
            }
        }
        out.mantissa = m;
        // `keep` allows at most 28 fraction digits, so FromParts accepts this scale.
        out.scale = used - intDigits;
        if (m == 0) out.negative = false;
        return ParseError::None;
    }
}

}  // namespace

Decimal::Decimal(std::int64_t value) {
    // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude 2^63 has no
    // signed counterpart.
    const std::uint64_t mag =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    lo_ = static_cast<std::uint32_t>(mag);
    mid_ = static_cast<std::uint32_t>(mag >> 32);
    negative_ = value < 0;
}

Decimal::Decimal(std::uint64_t value)
    : lo_(static_cast<std::uint32_t>(value)), mid_(static_cast<std::uint32_t>(value >> 32)) {}

Decimal Decimal::FromParts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, bool negative, int scale) {
    if (scale < 0 || scale > MAX_SCALE) throw std::out_of_range("Decimal scale must lie in 0..28");
    Decimal d;
    d.lo_ = lo;
    d.mid_ = mid;
    d.hi_ = hi;
    d.negative_ = negative;
    d.scale_ = static_cast<std::uint8_t>(scale);
    return d;
}

std::optional<Decimal> Decimal::TryParse(std::string_view text) {
    Parsed p;
    if (parse(text, p) != ParseError::None) return std::nullopt;
    return FromParts(static_cast<std::uint32_t>(p.mantissa), static_cast<std::uint32_t>(p.mantissa >> 32),
                     static_cast<std::uint32_t>(p.mantissa >> 64), p.negative, p.scale);
}

Decimal Decimal::Parse(std::string_view text) {
    Parsed p;
    switch (parse(text, p)) {
        case ParseError::Format:
            throw std::invalid_argument("Input string was not in a correct decimal format: \"" +
                                        std::string(text) + "\"");
        case ParseError::Overflow:
            throw std::overflow_error("Value was either too large or too small for a Decimal: \"" +
                                      std::string(text) + "\"");
        case ParseError::None:
            break;
    }
    return FromParts(static_cast<std::uint32_t>(p.mantissa), static_cast<std::uint32_t>(p.mantissa >> 32),
                     static_cast<std::uint32_t>(p.mantissa >> 64), p.negative, p.scale);
}

std::string Decimal::ToString() const {
    U128 m = mantissaOf(*this);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    // Pads so that a digit stands before the point: mantissa 5 with scale 2 goes from "5" to "005"
    // to "0.05".
    if (digits.size() < static_cast<std::size_t>(scale_) + 1)
        digits.insert(0, scale_ + 1 - digits.size(), '0');
    if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
    if (negative_ && !IsZero()) digits.insert(digits.begin(), '-');
    return digits;
}

double Decimal::ToDouble() const {
    // Going through text lets from_chars round once to the nearest double, where dividing a
    // converted mantissa could round twice.
    const std::string text = ToString();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
    const bool za = a.IsZero(), zb = b.IsZero();
    if (za && zb) return 0;
    const bool na = a.negative_ && !za, nb = b.negative_ && !zb;
    if (na != nb) return na ? -1 : 1;
    // Same sign: compare magnitudes as integer part, then fraction at a common scale.
    const U128 ma = mantissaOf(a), mb = mantissaOf(b);
    const U128 pa = pow10(a.scale_), pb = pow10(b.scale_);
    int mag = 0;
    // Comparing integer parts first avoids scaling a whole mantissa by up to 10^28, which could
    // overflow 128 bits.
    const U128 ia = ma / pa, ib = mb / pb;
    if (ia != ib) {
        mag = ia < ib ? -1 : 1;
    } else {
        const int s = std::max(a.scale_, b.scale_);
        // Each fraction stays below 10^28 after scaling. For 1.5 and 1.50 the integer parts are
        // both 1 and the fractions become 5 * 10 and 50, so they are equal.
        const U128 fa = (ma % pa) * pow10(s - a.scale_), fb = (mb % pb) * pow10(s - b.scale_);
        mag = fa == fb ? 0 : (fa < fb ? -1 : 1);
    }
    return na ? -mag : mag;
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    d.negative_ = !negative_;
    return d;
}

}  // namespace Tech::Velmo::Utils

#pragma once
// A 128-bit decimal number: a 96-bit unsigned integer, a sign and a power-of-ten
// scale 0..28, value = (-1)^sign * mantissa / 10^scale. The scale is part of the
// value's text form, so "1.50" reads back and prints as "1.50" while comparing
// equal to "1.5".

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API Decimal {
public:
    static constexpr int MAX_SCALE = 28;

    constexpr Decimal() = default;
    Decimal(std::int32_t value) : Decimal(static_cast<std::int64_t>(value)) {}
    Decimal(std::int64_t value);
    Decimal(std::uint64_t value);

    // Raw parts; throws std::out_of_range when scale > MAX_SCALE.
    static Decimal FromParts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, bool negative, int scale);

    // Decimal text: surrounding white space, an optional sign, digits with an
    // optional '.' and fraction. Digits beyond what 96 bits and scale 28 hold
    // are rounded half to even; a value too large for 96 bits fails.
    static std::optional<Decimal> TryParse(std::string_view text);
    // As TryParse; throws std::invalid_argument or std::overflow_error.
    static Decimal Parse(std::string_view text);

    // Shortest text that keeps the scale: "-12.340", "0", "0.00".
    std::string ToString() const;
    double ToDouble() const;

    std::uint32_t Lo() const { return lo_; }
    std::uint32_t Mid() const { return mid_; }
    std::uint32_t Hi() const { return hi_; }
    int Scale() const { return scale_; }
    bool IsNegative() const { return negative_; }
    bool IsZero() const { return lo_ == 0 && mid_ == 0 && hi_ == 0; }

    // Numeric comparison: scale does not matter, and -0 equals 0.
    friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        return Compare(a, b) <=> 0;
    }
    static int Compare(const Decimal& a, const Decimal& b);

    Decimal operator-() const;

private:
    std::uint32_t lo_ = 0, mid_ = 0, hi_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;
};

}  // namespace Tech::Velmo::Utils

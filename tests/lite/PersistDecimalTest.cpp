/*
 * Checks a decimal number type that holds a sign, a 96-bit mantissa and a scale of 0 to 28. Most
 * cases go through Parse and compare the ToString result, so the two are tested together. The rest
 * cover rejected text, ordering across scales and rebuilding a value from its parts.
 */
#include <gtest/gtest.h>

#include "velmo_lite/Utils/Decimal.h"

using Tech::Velmo::Utils::Decimal;

namespace {

TEST(PersistDecimal, TextRoundTripsExactly) {
    // The scale is part of the value's text, so "1.50" keeps its zero.
    // 79228162514264337593543950335 is 2^96 - 1, the largest mantissa, and the last entry is that
    // mantissa at scale 28.
    const char* texts[] = {"0",
                           "1",
                           "-1",
                           "1.50",
                           "0.00",
                           "-0.001",
                           "123456789.123456789",
                           "79228162514264337593543950335",
                           "-79228162514264337593543950335",
                           "0.0000000000000000000000000001",
                           "7.9228162514264337593543950335"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Decimal::Parse(t).ToString(), t);
    }
}

TEST(PersistDecimal, ParseNormalisesSignsSpacesAndLeadingZeros) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{" +12.5 ", "12.5"}, {"007", "7"}, {"-0", "0"},
                 {".5", "0.5"},       {"5.", "5"},  {"-000.0100", "-0.0100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Decimal::Parse(c.in).ToString(), c.out);
    }
}

// The first two inputs are ties at the 28th place: 1.5 units go up to 2 and 2.5 go down to 2, both
// even. 2.51 units are past the tie and give 3.
TEST(PersistDecimal, ExcessDigitsRoundHalfToEven) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
        {"0.000000000000000000000000000251", "0.0000000000000000000000000003"},
        // 29 significant digits do not fit 96 bits: the last fraction digit goes.
        {"7.92281625142643375935439503355", "7.922816251426433759354395034"},
        {"1.23456789012345678901234567890123", "1.2345678901234567890123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Decimal::Parse(c.in).ToString(), c.out);
    }
}

TEST(PersistDecimal, BadTextFails) {
    // This is 2^96, one too many, with no fraction digit to give up. It is well-formed text, hence
    // a different exception from the malformed inputs below.
    EXPECT_THROW(Decimal::Parse("79228162514264337593543950336"), std::overflow_error);
    for (const char* t : {"", " ", "-", ".", "1.2.3", "1e5", "12a", "+-1", "1 2"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(Decimal::TryParse(t).has_value());
        EXPECT_THROW(Decimal::Parse(t), std::invalid_argument);
    }
}

TEST(PersistDecimal, ComparesByValueNotScale) {
    EXPECT_EQ(Decimal::Parse("1.5"), Decimal::Parse("1.500"));
    EXPECT_EQ(Decimal::Parse("0"), Decimal::Parse("-0.00"));
    EXPECT_LT(Decimal::Parse("-2"), Decimal::Parse("-1.99"));
    EXPECT_LT(Decimal::Parse("1.0000000000000000000000000001"),
              Decimal::Parse("1.0000000000000000000000000002"));
    // Both sides have the same mantissa digits at scales 0 and 1. Bringing them to one scale takes
    // more than 96 bits, so the comparison must not overflow there.
    EXPECT_GT(Decimal::Parse("79228162514264337593543950335"),
              Decimal::Parse("7922816251426433759354395033.5"));
    EXPECT_EQ(Decimal(std::int64_t{-42}), Decimal::Parse("-42.0"));
    EXPECT_DOUBLE_EQ(Decimal::Parse("-12.25").ToDouble(), -12.25);
}

TEST(PersistDecimal, PartsMatchTheMantissaAndScale) {
    const Decimal d = Decimal::Parse("-18446744073709551616.25");  // (2^64 * 100 + 25) / 100
    EXPECT_TRUE(d.IsNegative());
    EXPECT_EQ(d.Scale(), 2);
    // The mantissa is wider than 64 bits, so a lost or swapped part would change the text.
    EXPECT_EQ(Decimal::FromParts(d.Lo(), d.Mid(), d.Hi(), true, 2).ToString(), "-18446744073709551616.25");
    EXPECT_EQ(Decimal::FromParts(1, 0, 0, false, 28).ToString(), "0.0000000000000000000000000001");
    EXPECT_THROW(Decimal::FromParts(1, 0, 0, false, 29), std::out_of_range);
}

}  // namespace

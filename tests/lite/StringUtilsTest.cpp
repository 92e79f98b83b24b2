/*
 * Pins down exact results of the string helpers: hashing, number checks and parsing, byte
 * conversion, size formatting and UTF-16 conversion. The functions are called statically with no
 * shared setup, so the tests are independent and mostly compare inputs with fixed answers.
 * Non-ASCII text is written as escaped UTF-8 bytes, which keeps the expected values independent of
 * the source file's encoding.
 */
#include <gtest/gtest.h>

#include "velmo_lite/Utils/StringUtils.h"

using Tech::Velmo::Utils::StringUtils;

TEST(StringUtilsTest, IntHashIsBitExactOverUtf16Units) {
    EXPECT_EQ(StringUtils::IntHash(""), 0);
    // 'a' is 97 and 'b' is 98, so 97 * 131 + 98 = 12805.
    EXPECT_EQ(StringUtils::IntHash("ab"), 12805);
    // Non-ASCII: one unit for U+4E2D, a surrogate pair for U+1F600.
    std::uint32_t h = 0;
    // Five units are hashed here, since U+1F600 counts as two. Hashing UTF-8 bytes or whole code
    // points would give another result.
    for (char16_t c : std::u16string(u"x\u4E2D\U0001F600y")) h = h * 131u + c;
    EXPECT_EQ(StringUtils::IntHash("x\xE4\xB8\xAD\xF0\x9F\x98\x80y"), static_cast<std::int32_t>(h));
    EXPECT_EQ(StringUtils::IntHash(u"x\u4E2D\U0001F600y"), static_cast<std::int32_t>(h));
    // Long text wraps in 32 bits instead of failing.
    const std::string longText(10000, 'z');
    std::uint32_t w = 0;
    for (char c : longText) w = w * 131u + static_cast<unsigned char>(c);
    EXPECT_EQ(StringUtils::IntHash(longText), static_cast<std::int32_t>(w));
}

TEST(StringUtilsTest, IntHashSameOnEveryMixOfAsciiRunsAndWideCharacters) {
    // The UTF-8 path hashes ASCII runs eight bytes at a time; it must agree
    // with the unit-by-unit loop wherever the runs start and end.
    const std::string pieces[] = {"a", "Hello, w", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "0123456789"};
    // A fixed seed gives the same texts on every run, so a failure can be reproduced.
    std::uint32_t seed = 7;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Between 0 and 16 pieces, starting with the empty text in round 0.
        const int parts = round % 17;
        for (int k = 0; k < parts; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Takes the higher bits because the low bits of this kind of generator repeat after a
            // short cycle.
            text += pieces[(seed >> 16) % 6];
        }
        ASSERT_EQ(StringUtils::IntHash(text), StringUtils::IntHash(StringUtils::ToUtf16(text))) << text;
    }
}

// These checks test the shape of the text and don't promise that it parses: IsNum accepts "" and
// ".", while ToInt("") falls back to its default. One trailing line feed is tolerated, two are
// not. The float, double and long checks reject a plain "12" and accept forms with a suffix, such
// as "1.5f", "2D" and "+7L".
TEST(StringUtilsTest, PatternChecks) {
    struct Case {
        const char* text;
        bool num, flt, dbl, integer, lng, unum, uint;
    };
    const Case cases[] = {
        {"", true, false, false, false, false, true, false},
        {".", true, false, false, false, false, true, false},
        {"-", true, false, false, false, false, false, false},
        {"12", true, false, false, true, false, true, true},
        {"-12", true, false, false, true, false, false, false},
        {"1.", true, false, false, false, false, true, false},
        {"1.5f", false, true, false, false, false, false, false},
        {"1|", false, true, true, false, true, false, false},
        {"2D", false, false, true, false, false, false, false},
        {"+7L", false, false, false, false, true, false, false},
        {"12\n", true, false, false, true, false, true, true},
        {"12\n\n", false, false, false, false, false, false, false},
        {"1.2.3", false, false, false, false, false, false, false},
        {"a", false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Adds the text to failure messages, which would otherwise not tell which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringUtils::IsNum(c.text), c.num);
        EXPECT_EQ(StringUtils::IsFloat(c.text), c.flt);
        EXPECT_EQ(StringUtils::IsDouble(c.text), c.dbl);
        EXPECT_EQ(StringUtils::IsInt(c.text), c.integer);
        EXPECT_EQ(StringUtils::IsLong(c.text), c.lng);
        EXPECT_EQ(StringUtils::IsUnsignedNum(c.text), c.unum);
        EXPECT_EQ(StringUtils::IsUnsignedInt(c.text), c.uint);
    }
}

// Surrounding spaces and a plus sign are accepted, but the rest must parse completely: "1.5" gives
// the default 9, not 1, and "1,5" gives 4.0. A value above 2147483647 also gives the default
// instead of wrapping.
TEST(StringUtilsTest, NumberParsesFallBackToDefault) {
    EXPECT_EQ(StringUtils::ToInt(" 42 "), 42);
    EXPECT_EQ(StringUtils::ToInt("+7"), 7);
    EXPECT_EQ(StringUtils::ToInt("-7"), -7);
    EXPECT_EQ(StringUtils::ToInt("1.5", 9), 9);
    EXPECT_EQ(StringUtils::ToInt("99999999999", 3), 3);
    EXPECT_EQ(StringUtils::ToInt("", -1), -1);
    EXPECT_FLOAT_EQ(StringUtils::ToFloat("1.25"), 1.25f);
    EXPECT_FLOAT_EQ(StringUtils::ToFloat("x", 2.5f), 2.5f);
    EXPECT_DOUBLE_EQ(StringUtils::ToDouble("-0.5e2"), -50.0);
    EXPECT_DOUBLE_EQ(StringUtils::ToDouble("1,5", 4.0), 4.0);
}

// An absent value stays absent in both directions instead of turning into an empty one.
TEST(StringUtilsTest, BytesConversionKeepsAbsence) {
    EXPECT_FALSE(StringUtils::FromBytes(std::nullopt).has_value());
    EXPECT_FALSE(StringUtils::ToBytes(std::nullopt).has_value());
    auto bytes = StringUtils::ToBytes(std::string("h\xC3\xA9"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 3u);  // no byte-order mark
    EXPECT_EQ(*StringUtils::FromBytes(bytes), "h\xC3\xA9");
    // 0xFF can't occur in UTF-8, so it is replaced by U+FFFD, which is three bytes long.
    EXPECT_EQ(*StringUtils::FromBytes(Tech::Velmo::Utils::Bytes{0x61, 0xFF}), "a\xEF\xBF\xBD");
}

// The unit changes are not symmetric: exactly 1024 is still shown in bytes, while exactly 1048576
// is already 1.00 MB. One byte less rounds up to 1024.00 KB, because the unit is chosen before
// rounding. 1029 / 1024 is about 1.0049 and 1030 / 1024 about 1.0059, which brackets the step from
// 1.00 to 1.01.
TEST(StringUtilsTest, BytesSizeStrBoundaries) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Bytes"},         {1024, "1024 Bytes"},     {1025, "1.00 KB"},
        {1029, "1.00 KB"},      {1030, "1.01 KB"},        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},   {1572864, "1.50 MB"},     {5242880 + 5243, "5.01 MB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(StringUtils::BytesSizeStr(size), text) << size;
    // 1152 / 1024 is exactly 1.125: half rounds away from zero, not to even.
    EXPECT_EQ(StringUtils::BytesSizeStr(1152), "1.13 KB");
}

TEST(StringUtilsTest, Utf16RoundTripReplacesBrokenText) {
    EXPECT_EQ(StringUtils::FromUtf16(StringUtils::ToUtf16("a\xF0\x9F\x98\x80")), "a\xF0\x9F\x98\x80");
    // One unit for 'a', two for the emoji's surrogate pair and one for U+4E2D.
    EXPECT_EQ(StringUtils::Utf16Length("a\xF0\x9F\x98\x80\xE4\xB8\xAD"), 4u);
    // Half of a surrogate pair has no UTF-8 form, so it becomes U+FFFD.
    EXPECT_EQ(StringUtils::FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

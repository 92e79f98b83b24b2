// The one hex encoder (support/Hex.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Hex.h"

using namespace Tech::Velmo::Support;

TEST(HexTest, EncodesEveryByteInEitherCase) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string lower = ToHex(all), upper = ToHex(all, HexCase::Upper);
    ASSERT_EQ(lower.size(), 512u);
    EXPECT_EQ(lower.substr(0, 6), "000102");
    EXPECT_EQ(lower.substr(2 * 0xAB, 2), "ab");
    EXPECT_EQ(upper.substr(2 * 0xAB, 2), "AB");
    EXPECT_EQ(FromHex(lower), all);
    EXPECT_EQ(FromHex(upper), all);
    EXPECT_EQ(ToHex({}), "");
}

TEST(HexTest, DecodingRefusesOddCountsAndOtherCharacters) {
    for (const char* bad : {"a", "abc", "0g", "g0", " 00", "0x00"}) EXPECT_FALSE(FromHex(bad)) << bad;
    EXPECT_EQ(FromHex(""), std::vector<std::uint8_t>{});
}

TEST(HexTest, PercentEscapesAreUpperCase) {
    std::string out = "a";
    AppendPercentEscape(out, ' ');
    AppendPercentEscape(out, 0xFE);
    AppendPercentEscape(out, 0x0A);
    EXPECT_EQ(out, "a%20%FE%0A");
}

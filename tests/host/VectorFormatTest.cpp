/*
 * Pins the text that fmt produces for the vector types.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/core/Vector2.h"
#include "host/core/Vector2Int.h"
#include "host/core/Vector3.h"
#include "host/core/Vector3Int.h"

using namespace Tech::Velmo::Host;

// 0.125 is exact in binary, a true tie, so it rounds to the even digit: 0.12.
TEST(VectorText, FormsUseTwoDecimalsAndThePointEverywhere) {
    EXPECT_EQ(fmt::format("{}", Vector2{1.5f, -2.f}), "(1.50, -2.00)");
    EXPECT_EQ(fmt::format("{}", Vector3{0.125f, 3.f, 1e6f}), "(0.12, 3.00, 1000000.00)");
    EXPECT_EQ(fmt::format("{}", Vector2Int{3, -4}), "(3, -4)");
    EXPECT_EQ(fmt::format("{}", Vector3Int{1, 2, 3}), "(1, 2, 3)");
}

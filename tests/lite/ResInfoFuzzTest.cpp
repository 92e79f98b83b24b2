/*
 * Runs the fuzz target as an ordinary test by mutating a few description and JSON seeds with
 * characters that matter to both formats, and requires more than 100 runs so it cannot pass idle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lite/FuzzMutationRun.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_resinfo.cpp"

namespace {

TEST(ResInfoFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "id:ab\nname:n\ncrc:1\nsize:2\ntime:3\ntags:a,b\nfiles:f",
        "{\"id\":\"x\",\"name\":\"n\",\"crc\":1,\"size\":-2,\"time\":3,\"tags\":[\"t\"],\"files\":[\"f\"]}",
        "[{\"name\":\"a\"},{\"name\":\"b\",\"crc\":1e99},1,null]", "foo:1\r\ncrc:abc",
    };
    const int runs = velmo::test::RunMutations(seeds, "{}[]\":,\n\r0123-e.tnu\\", fuzzResInfo);
    EXPECT_GT(runs, 100);
}

}  // namespace

/*
 * Feeds mutated seed texts to fuzzLines within a normal test run, and fails when the harness
 * reports 100 runs or fewer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lite/FuzzMutationRun.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_lines.cpp"

namespace {

TEST(LinesFileFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "o+\nfoo boo\n  bar\r\nbaz",
        "^(a|aa)+$\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
        "(?<n>x)\\k<n>\nxx\n", "[\nbad", "\\p{L}+\n\xC3\xA9t\xC3\xA9\n\xFF",
    };
    const int runs = velmo::test::RunMutations(seeds, "()[]{}*+?|^$\\.\n\r\t ", fuzzLines);
    EXPECT_GT(runs, 100);
}

}  // namespace

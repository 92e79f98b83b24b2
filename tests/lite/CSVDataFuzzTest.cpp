/*
 * Compiles the fuzz target's source into an ordinary test, which feeds fuzzCsv mutated CSV text
 * with quotes, byte order marks and an over-long record, and needs more than 100 inputs to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lite/FuzzMutationRun.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_csv.cpp"

namespace {

TEST(CSVDataFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "id,name,desc\n1,Sword,\"long, sharp\"\n2,\"say \"\"hi\"\"\",x\r\n",
        " a , b \n\n\"x\ny\"z,\"open",
        "\xEF\xBB\xBF" "a,b\n", std::string("\xFF\xFE" "a\0,\0b\0", 8), std::string("\0\0\xFE\xFF\0\0\0" "a", 8),
        std::string(33000, 'x'),
    };
    const int runs = velmo::test::RunMutations(seeds, "\",\r\n \xEF\xBB\xBF\xFF\xFE", fuzzCsv);
    EXPECT_GT(runs, 100);
}

}  // namespace

/*
 * Runs the fuzz target for input scripts on mutated seeds as an ordinary test. Including its
 * source, with the macro defined first, makes fuzzInputScript callable here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lite/FuzzMutationRun.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_input_script.cpp"

namespace {

TEST(InputScriptFuzz, SmokeRun) {
    // The seeds cover awkward input: CRLF and blank lines, no final newline, deep nesting, the
    // largest 64-bit unsigned frame number, and coordinates near the float limit.
    const std::vector<std::string> seeds = {
        "{\"frame\": 12, \"touch\": \"began\", \"finger\": 0, \"x\": 200, \"y\": 140}\n{\"frame\": 14, \"touch\": \"ended\", \"finger\": 0}\n",
        "{\"time\": 0.25, \"mouse\": \"down\", \"button\": 1, \"x\": 10, \"y\": 20}\r\n\n{\"frame\": 3, \"wheel\": -1e3}",
        "{\"frame\": 4, \"key\": \"back\", \"action\": \"up\"}\n[[[[[[[[[[\n",
        "{\"frame\": 18446744073709551615, \"mouse\": \"move\", \"x\": 1e38, \"y\": -0}",
    };
    const int runs = velmo::test::RunMutations(seeds, "{}[]\":,\n\r 0123456789.-eE", fuzzInputScript);
    EXPECT_GT(runs, 100);
}

}  // namespace

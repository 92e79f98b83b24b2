/*
 * Runs the fuzz target inside an ordinary test by feeding it mutations of five seeds, well-formed
 * and broken, and requires more than 100 runs to have happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lite/FuzzMutationRun.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_i18n.cpp"

namespace {

TEST(I18nFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "#title=Hello\n#intro\nLine one\nLine two\n###\n#bye=See you {0}\n",
        "  #a=1\r\n# b =x\n#k\n\n\ntext\n\n#next",
        "{0} {1,5} {0:x} {{}} {2}", "#x={", "\xE2\x80\x83#k=\xC3",
    };
    const int runs = velmo::test::RunMutations(seeds, "#={},:\n\r 0123", fuzzI18n);
    EXPECT_GT(runs, 100);
}

}  // namespace

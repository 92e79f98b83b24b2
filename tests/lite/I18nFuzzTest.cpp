#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_i18n.cpp"

namespace {

// A bounded smoke run of the fuzz target: seeds, then random edits of them
// (bytes flipped, inserted, deleted, blocks duplicated) for a fixed budget.
TEST(I18nFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "#title=Hello\n#intro\nLine one\nLine two\n###\n#bye=See you {0}\n",
        "  #a=1\r\n# b =x\n#k\n\n\ntext\n\n#next",
        "{0} {1,5} {0:x} {{}} {2}", "#x={", "\xE2\x80\x83#k=\xC3",
    };
    velmo::test::LogCapture quiet;  // keep the run's error logs off the console
    std::mt19937 rng(12345);
    const std::string specials = "#={},:\n\r 0123";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int runs = 0;
    for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        std::string s = seeds[rng() % seeds.size()];
        for (unsigned edits = 1 + rng() % 6; edits > 0; --edits) {
            const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 5) {
                case 0: if (at < s.size()) s[at] = static_cast<char>(rng()); break;
                case 1: s.insert(at, 1, specials[rng() % specials.size()]); break;
                case 2: if (at < s.size()) s.erase(at, 1 + rng() % 8); break;
                case 3: s.insert(at, s.substr(rng() % (s.size() + 1), rng() % 64)); break;
                default: s.insert(at, 1, static_cast<char>(rng())); break;
            }
        }
        fuzzI18n(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        quiet.records.clear();
    }
    EXPECT_GT(runs, 100);
}

}  // namespace

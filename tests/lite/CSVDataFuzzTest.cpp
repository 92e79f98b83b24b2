#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"

#define VELMO_FUZZ_IN_TEST
#include "fuzz/fuzz_csv.cpp"

namespace {

// A bounded smoke run of the fuzz target: seeds, then random edits of them
// (bytes flipped, inserted, deleted, blocks duplicated) for a fixed budget.
TEST(CSVDataFuzz, SmokeRun) {
    const std::vector<std::string> seeds = {
        "id,name,desc\n1,Sword,\"long, sharp\"\n2,\"say \"\"hi\"\"\",x\r\n",
        " a , b \n\n\"x\ny\"z,\"open",
        "\xEF\xBB\xBF" "a,b\n", std::string("\xFF\xFE" "a\0,\0b\0", 8), std::string("\0\0\xFE\xFF\0\0\0" "a", 8),
        std::string(33000, 'x'),
    };
    velmo::test::LogCapture quiet;  // keep the run's error logs off the console
    std::mt19937 rng(12345);
    const std::string specials = "\",\r\n \xEF\xBB\xBF\xFF\xFE";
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
        fuzzCsv(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        quiet.records.clear();
    }
    EXPECT_GT(runs, 100);
}

}  // namespace

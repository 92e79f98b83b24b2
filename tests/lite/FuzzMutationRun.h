#pragma once
// A bounded smoke run of a fuzz target inside a test: seeds, then random edits
// of them (bytes flipped, inserted, deleted, blocks duplicated), from a fixed
// seed, for at most 20000 inputs or two seconds. Returns the number of inputs run.

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"

namespace velmo::test {

template <class Target>
int RunMutations(const std::vector<std::string>& seeds, const std::string& specials, Target target) {
    LogCapture quiet;  // keep the run's error logs off the console
    std::mt19937 rng(12345);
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
        target(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        quiet.records.clear();
    }
    return runs;
}

}  // namespace velmo::test

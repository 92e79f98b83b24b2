#pragma once
// A bounded smoke run of a fuzz target inside a test: random edits of the
// seeds (fuzz/driver/Mutator.h), from a fixed seed, for at most 20000 inputs
// or two seconds. Returns the number of inputs run.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/driver/Mutator.h"
#include "tests/lite/LogCapture.h"

namespace velmo::test {

template <class Target>
int RunMutations(const std::vector<std::string>& seeds, const std::string& specials, Target target) {
    LogCapture quiet;  // keep the run's error logs off the console
    velmo::fuzz::Mutator mutator(12345, specials);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int runs = 0;
    for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const std::string s = mutator.Mutate(seeds[mutator.Below(seeds.size())]);
        target(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        quiet.records.clear();
    }
    return runs;
}

}  // namespace velmo::test

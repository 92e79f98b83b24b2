// Runs a fuzz target without libFuzzer: every file named on the command line
// (folders are walked), then pseudo-random inputs and mutations of those files
// from a fixed seed, so a failure reproduces. The count comes from
// VELMO_FUZZ_SMOKE_RUNS (default 4000). Used where clang's libFuzzer is not
// available, and by the test run as a quick check that no parser crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/driver/Mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

void readSeeds(const std::filesystem::path& p, std::vector<Bytes>& out) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
            if (e.is_regular_file()) readSeeds(e.path(), out);
        return;
    }
    std::ifstream in(p, std::ios::binary);
    if (in) out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) readSeeds(argv[i], seeds);
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

    const char* env = std::getenv("VELMO_FUZZ_SMOKE_RUNS");
    const long runs = env ? std::strtol(env, nullptr, 10) : 4000;
    // Text-like bytes reach deeper into the text parsers than uniform noise.
    static const char alphabet[] = "\n\r\t ,;:=#\"'{}[]()0123456789abcxyzABC-+./\\*?$^|\x00\xEF\xBB\xBF\xFF\xFE";
    velmo::fuzz::Mutator rng{0x9E3779B97F4A7C15ULL, std::string_view(alphabet, sizeof alphabet - 1)};
    for (long i = 0; i < runs; ++i) {
        Bytes input;
        if (!seeds.empty() && rng.Below(2) == 0) {
            input = rng.Mutate(seeds[rng.Below(seeds.size())]);
        } else {
            input.resize(rng.Below(600));
            const bool text = rng.Below(2) == 0;
            for (auto& c : input)
                c = text ? static_cast<std::uint8_t>(alphabet[rng.Below(sizeof alphabet - 1)])
                         : static_cast<std::uint8_t>(rng.Next());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld generated inputs: no crash\n", seeds.size(), runs);
    return 0;
}

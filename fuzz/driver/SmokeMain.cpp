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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

struct XorShift {
    std::uint64_t s;
    std::uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }
};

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

Bytes mutate(const Bytes& seed, XorShift& rng) {
    Bytes b = seed;
    const std::size_t edits = 1 + rng.Below(8);
    for (std::size_t i = 0; i < edits; ++i) {
        switch (rng.Below(4)) {
            case 0:
                if (!b.empty()) b[rng.Below(b.size())] = static_cast<std::uint8_t>(rng.Next());
                break;
            case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size() + 1)), static_cast<std::uint8_t>(rng.Next())); break;
            case 2:
                if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size())));
                break;
            default:
                if (!b.empty()) b.resize(rng.Below(b.size() + 1));
                break;
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) readSeeds(argv[i], seeds);
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

    const char* env = std::getenv("VELMO_FUZZ_SMOKE_RUNS");
    const long runs = env ? std::strtol(env, nullptr, 10) : 4000;
    XorShift rng{0x9E3779B97F4A7C15ULL};
    // Text-like bytes reach deeper into the text parsers than uniform noise.
    static const char alphabet[] = "\n\r\t ,;:=#\"'{}[]()0123456789abcxyzABC-+./\\*?$^|\x00\xEF\xBB\xBF\xFF\xFE";
    for (long i = 0; i < runs; ++i) {
        Bytes input;
        if (!seeds.empty() && rng.Below(2) == 0) {
            input = mutate(seeds[rng.Below(seeds.size())], rng);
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

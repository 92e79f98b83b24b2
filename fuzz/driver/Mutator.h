#pragma once
// Random edits of a seed input, from a fixed seed so that a failure
// reproduces: bytes overwritten, inserted (random or from a set of characters
// the parser cares about) and deleted, runs duplicated, the tail cut. The one
// mutation driver: the fuzz targets' smoke runs and the fuzz tests use it.
//
//     velmo::fuzz::Mutator m{12345, "#={},:\n"};
//     std::string input = m.Mutate(seed);

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::fuzz {

class Mutator {
public:
    explicit Mutator(std::uint64_t seed, std::string_view specials = {}) : state_(seed ? seed : 1), specials_(specials) {}

    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A number in [0, n); 0 when n is 0.
    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }

    // One to eight edits of `seed`.
    template <class Bytes>
    Bytes Mutate(Bytes b) {
        using Unit = typename Bytes::value_type;
        for (std::size_t edits = 1 + Below(8); edits > 0; --edits) {
            const std::size_t at = Below(b.size() + 1);
            switch (Below(specials_.empty() ? 5 : 6)) {
                case 0:
                    if (at < b.size()) b[at] = static_cast<Unit>(Next());
                    break;
                case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Unit>(Next())); break;
                case 2:
                    if (at < b.size()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                                               b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + Below(8))));
                    break;
                case 3: {
                    const std::size_t from = Below(b.size() + 1);
                    const std::size_t n = std::min(b.size() - from, Below(64));
                    const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(from),
                                    b.begin() + static_cast<std::ptrdiff_t>(from + n));
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                    break;
                }
                case 4:
                    if (!b.empty()) b.resize(Below(b.size() + 1));
                    break;
                default:
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<Unit>(specials_[Below(specials_.size())]));
                    break;
            }
        }
        return b;
    }

private:
    std::uint64_t state_;
    std::string specials_;
};

}  // namespace velmo::fuzz

#pragma once
// Finds a fixed set of keywords in a text, for example to mask words in
// player-entered text. At each position the longest keyword that starts there
// wins, and matches never overlap.
//
// The keywords live in a byte trie over their UTF-8 text: the root is indexed
// by the first byte, deeper edges by (node, byte) in one open-addressing
// table. Matching UTF-8 bytes from character boundaries finds exactly the
// matches that a search over UTF-16 units finds; positions are reported in
// UTF-16 units.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Algo/KeywordsTableResult.h"

namespace Tech::Velmo::Algo::String {

class KeywordsTable {
public:
    KeywordsTable();
    // Adds every word; empty ones are skipped.
    template <class Range>
    explicit KeywordsTable(const Range& words) : KeywordsTable() {
        for (const auto& w : words) AddKeyword(std::string_view(w));
    }
    KeywordsTable(std::initializer_list<std::string_view> words) : KeywordsTable() {
        for (auto w : words) AddKeyword(w);
    }

    // Adds one word; an empty word does nothing. Invalid UTF-8 is stored with U+FFFD replacements.
    void AddKeyword(std::string_view word);

    // The occurrences in text order; absent for an empty text or when nothing matches.
    std::optional<std::vector<KeywordsTableResult>> Find(std::string_view text) const;
    // The text with each occurrence replaced by `pattern` once.
    std::string Replace(std::string_view text, std::string_view pattern) const;

    // Number of distinct keywords.
    std::size_t Count() const { return words_.size(); }

private:
    struct Word {
        std::string Text;
        std::int32_t Units;  // length in UTF-16 units
    };
    struct Hit {
        std::size_t Begin;  // byte offsets
        std::size_t End;
        std::int32_t Word;
    };

    std::int32_t child(std::int32_t node, unsigned char b) const;
    std::int32_t addChild(std::int32_t node, unsigned char b);
    void growEdges();
    // Calls onHit(hit) for each occurrence in valid UTF-8 text.
    template <class F>
    void scan(std::string_view text, F&& onHit) const;

    std::array<std::int32_t, 256> root_;
    std::vector<std::int32_t> nodeWord_;  // per node: the keyword ending there, or -1
    std::vector<std::uint64_t> edgeKeys_;  // (parent + 1) << 8 | byte; 0 = empty slot
    std::vector<std::int32_t> edgeChild_;
    std::size_t edgeCount_ = 0;
    std::vector<Word> words_;
};

}  // namespace Tech::Velmo::Algo::String

#pragma once
// Finds a fixed set of keywords in a text, for example to mask words in
// player-entered text. At each position the longest keyword that starts there
// wins, and matches never overlap.
//
// The keywords live in a byte trie over their UTF-8 text. The root and the
// nodes one and two bytes deep (where nearly every search ends) have dense
// child rows indexed by byte class; deeper edges sit in one open-addressing
// table keyed by (node, byte). Child references carry the node's flags (a
// keyword ends here, dense row, has children), so a step of the walk reads
// one table entry. A branch-free gate (start bytes, hashed 3- and 4-byte
// prefixes) keeps most positions from reaching the trie. Matching UTF-8 bytes
// from character boundaries finds exactly the matches that a search over
// UTF-16 units finds; positions are reported in UTF-16 units.
//
// Find and Replace only read the table: several threads may search one table
// while nobody adds keywords.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmo_lite/Algo/KeywordsTableResult.h"
#include "velmo_lite/Export.h"

namespace Tech::Velmo::Algo::String {

class VELMO_LITE_API KeywordsTable {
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
    // One occurrence as ForEachMatch reports it; Keyword points into the table.
    struct Match {
        std::int32_t Pos;     // UTF-16 units, as in KeywordsTableResult
        std::int32_t Length;  // UTF-16 units
        std::string_view Keyword;
    };
    // Calls onMatch(match) for each occurrence in text order, the same ones
    // Find returns, without building a list (for output written as it goes).
    template <class F>
    void ForEachMatch(std::string_view text, F&& onMatch) const {
        forEachMatch(text, [](void* f, const Match& m) { (*static_cast<std::remove_reference_t<F>*>(f))(m); },
                     const_cast<void*>(static_cast<const void*>(&onMatch)));
    }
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
    struct Node {
        std::int32_t Word = -1;  // the keyword ending here, or -1
        std::int32_t Row = -1;   // dense child row, or -1 (children in the edge table)
        bool Inner = false;      // has children
    };
    struct Edge {
        std::uint32_t Key = 0;  // (parent + 1) << 8 | byte; 0 = empty slot
        std::int32_t Child = -1;
    };

    // The search never reads nodes_: root_, rows_ and edges_ hold references
    // that carry what a step needs. Bit 0: a keyword ends at the node; bit 1:
    // the node has a dense row; bit 2: it has children (leaves stop the walk
    // without a probe); the rest: its row, or its node index.
    static constexpr std::int32_t REF_WORD = 1;
    static constexpr std::int32_t REF_DENSE = 2;
    static constexpr std::int32_t REF_INNER = 4;
    static constexpr int REF_SHIFT = 3;
    std::int32_t refOf(std::int32_t index) const {
        const Node& node = nodes_[static_cast<std::size_t>(index)];
        const std::int32_t flags = (node.Word >= 0 ? REF_WORD : 0) | (node.Inner ? REF_INNER : 0);
        return node.Row >= 0 ? (node.Row << REF_SHIFT) | REF_DENSE | flags : (index << REF_SHIFT) | flags;
    }
    std::int32_t indexOf(std::int32_t ref) const {
        return (ref & REF_DENSE) ? rowNode_[static_cast<std::size_t>(ref >> REF_SHIFT)] : ref >> REF_SHIFT;
    }
    // The child reference of the node `ref` for byte b, or -1.
    std::int32_t child(std::int32_t ref, unsigned char b) const {
        if (ref & REF_DENSE) return rows_[static_cast<std::size_t>(ref >> REF_SHIFT) * width_ + byteClass_[b]];
        return hashChild(ref >> REF_SHIFT, b);
    }
    std::int32_t hashChild(std::int32_t node, unsigned char b) const;
    // The slot holding the reference to the child of `node` for byte b.
    std::int32_t* childSlot(std::int32_t node, unsigned char b);
    std::int32_t newNode(int depth);
    std::int32_t addChild(std::int32_t node, unsigned char b, int depth);
    void addClasses(std::string_view word);
    void growEdges();
    // Whether a keyword may start at p (`left` bytes remain, fewer than four), by the gate alone.
    bool mayStartNearEnd(const unsigned char* p, std::size_t left) const;
    // The first position at or after pos where the gate lets a keyword start, or n.
    std::size_t nextCandidate(const unsigned char* p, std::size_t pos, std::size_t n) const;
    template <bool Short>
    std::size_t nextCandidateOf(const unsigned char* p, std::size_t pos, std::size_t n) const;
    // The longest keyword starting at pos: its word and end offset, or -1.
    std::int32_t longestAt(const unsigned char* p, std::size_t pos, std::size_t n, std::size_t& end) const;
    // Calls onHit(hit) for each occurrence in valid UTF-8 text.
    template <class F>
    void scan(std::string_view text, F&& onHit) const;
    void forEachMatch(std::string_view text, void (*call)(void*, const Match&), void* context) const;

    // Search gate, so most positions cost two bit tests: a bit per hashed
    // three-byte keyword (keywords of exactly three bytes), a bit per hashed
    // four-byte prefix (longer keywords), and the first bytes of keywords
    // shorter than three bytes.
    static constexpr std::size_t TRIGRAM_BITS = 1u << 18;
    static constexpr std::size_t QUADGRAM_BITS = 1u << 20;
    // The next four bytes as a little-endian number (compilers make this one load).
    static std::uint32_t window(const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    static std::size_t trigram(std::uint32_t w) {
        return static_cast<std::size_t>(((w & 0xFFFFFFu) * 0x9E3779B1u) >> 14) & (TRIGRAM_BITS - 1);
    }
    static std::size_t quadgram(std::uint32_t w) {
        return static_cast<std::size_t>((w * 0x85EBCA77u) >> 12) & (QUADGRAM_BITS - 1);
    }
    std::vector<std::uint64_t> trigrams_;
    std::vector<std::uint64_t> quadgrams_;
    // Per first byte: 0 no keyword starts with it, 1 only keywords of three
    // bytes or more, 2 a shorter one too.
    std::array<std::uint8_t, 256> startKind_{};
    // Whether some keyword is shorter than three bytes (kind 2 exists).
    bool hasShort_ = false;

    // Dense rows index children by byte class: class 0 (bytes of no keyword)
    // is a column of -1, so a lookup needs no test.
    std::array<std::uint8_t, 256> byteClass_{};
    std::size_t width_ = 1;
    std::vector<std::int32_t> rows_;
    std::size_t rowCount_ = 0;
    std::vector<std::int32_t> rowNode_;  // the node of each dense row

    std::array<std::int32_t, 256> root_;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::size_t edgeCount_ = 0;
    std::vector<Word> words_;
};

}  // namespace Tech::Velmo::Algo::String

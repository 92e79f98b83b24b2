#pragma once
// Finds a fixed set of keywords in a text, for example to mask words in
// player-entered text. At each position the longest keyword that starts there
// wins, and matches never overlap.
//
// The keywords live in a byte trie over their UTF-8 text. The root and the
// nodes one byte deep have dense child rows indexed by byte class;
// deeper edges sit in one open-addressing table keyed by (node, byte). Child
// references carry the node's flags (a keyword ends here, dense row, has
// children), so a step of the walk reads one table entry. A search does not
// walk the first bytes: a gate (one word per hashed three-byte prefix, one bit
// per fourth byte, tested for eight positions at once where the CPU gathers)
// keeps most positions from going further, and exact tables of four-byte
// prefixes and three-byte keywords start the walk four bytes deep. Matching
// UTF-8 bytes from character boundaries finds exactly the matches that a
// search over UTF-16 units finds; positions are reported in UTF-16 units.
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

    // Whether searches test eight positions at once with AVX2 (when the CPU
    // has it; on by default). Off, every search takes the portable path,
    // which finds the same matches: for tests and benchmarks of that path.
    static bool WideSearch();
    static void SetWideSearch(bool on);

private:
    struct Word {
        std::string Text;
        std::int32_t Units;  // length in UTF-16 units
    };
    struct Hit {
        std::size_t Begin;  // byte offsets
        std::size_t End;
        std::int32_t Word;
        std::size_t Units;  // UTF-16 units before Begin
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
    std::int32_t deepestFrom(const unsigned char* p, std::size_t pos, std::size_t n, std::int32_t ref,
                             std::size_t depth, std::size_t& end) const;
    // The longest keyword starting at pos, walking from the root: its word and end offset, or -1.
    std::int32_t longestAt(const unsigned char* p, std::size_t pos, std::size_t n, std::size_t& end) const;
    // The same for a position with eight bytes left (w: the first four), from the exact tables.
    std::int32_t longestFrom(const unsigned char* p, std::size_t pos, std::size_t n, std::uint32_t w,
                             std::size_t& end) const;
    // Bit j set where the gate lets a keyword start at pos + j, j < count <= 64 (eight bytes left at each).
    template <bool Short>
    std::uint64_t gateMask(const unsigned char* p, std::size_t pos, std::size_t count) const;
    // Calls onHit(hit) for each occurrence in valid UTF-8 text.
    template <class F>
    void scan(std::string_view text, F&& onHit) const;
    template <bool Short, bool Wide, class F>
    void scanWith(const unsigned char* p, std::size_t n, F& onHit) const;
    template <bool Short, class F>
    void scanWide(const unsigned char* p, std::size_t n, F& onHit) const;
    void forEachMatch(std::string_view text, void (*call)(void*, const Match&), void* context) const;

    // The next four bytes as a little-endian number (compilers make this one load).
    static std::uint32_t window(const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // Search gate: a word per hashed three-byte prefix. A keyword of four
    // bytes or more sets one bit of its prefix's word: the fourth byte & 31,
    // or, for keywords of six bytes or more on the six-byte path, a hash of
    // bytes four to six. A keyword of three bytes (or of four or five on the
    // six-byte path) sets the whole word. A position passes when its bit is
    // set, or (kind 2 below) a keyword shorter than three bytes starts with its byte.
    static constexpr std::uint32_t GATE_HASH = 0x9E3779B1u;
    static constexpr std::uint32_t GATE_BIT_HASH = 0x85EBCA77u;
    std::uint32_t gateIndex(std::uint32_t w) const { return ((w & 0xFFFFFFu) * GATE_HASH) >> gateShift_; }
    // The gate bit of the position whose bytes 0-3 are w and 3-6 are next.
    static std::uint32_t gateBit(std::uint32_t w, std::uint32_t next) {
        return wideLead(static_cast<unsigned char>(w)) ? ((next & 0xFFFFFFu) * GATE_BIT_HASH) >> 27 : (w >> 24) & 31;
    }
    void setGate(std::string_view word);
    std::vector<std::uint32_t> gate_;
    int gateShift_ = 32;
    // Per first byte: 0 no keyword starts with it, 1 only keywords of three
    // bytes or more, 2 a shorter one too.
    std::array<std::uint8_t, 256> startKind_{};
    // Whether some keyword is shorter than three bytes (kind 2 exists).
    bool hasShort_ = false;
    // Bit (byte >> 4) & 7 of shortNibbles_[byte & 15] (bytes below 0x80) or of
    // shortNibbles_[16 + (byte & 15)] (the others) is set where kind is 2.
    std::array<std::uint8_t, 32> shortNibbles_{};

    // Exact first steps of the walk: three bytes -> the keyword of exactly
    // those bytes; four-byte prefix -> reference of its node (keywords of four
    // bytes or more, but of four or five where the first byte leads a three-
    // or four-byte character); six-byte prefix -> reference of its node
    // (keywords of six bytes or more led by such a character, whose fourth
    // byte alone says little: it mostly leads the next CJK character).
    // Open addressing; an empty slot holds -1.
    template <class K>
    struct Jump {
        K Key = 0;
        std::int32_t Value = -1;
    };
    template <class K>
    static std::size_t jumpSlot(const std::vector<Jump<K>>& table, K key) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) &
               (table.size() - 1);
    }
    template <class K>
    static std::int32_t jumpFind(const std::vector<Jump<K>>& table, K key) {
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = jumpSlot(table, key);; i = (i + 1) & mask) {
            if (table[i].Value < 0) return -1;
            if (table[i].Key == key) return table[i].Value;
        }
    }
    template <class K>
    static void jumpSet(std::vector<Jump<K>>& table, std::size_t& count, K key, std::int32_t value);
    // A first byte from which keywords take the six-byte path.
    static bool wideLead(unsigned char b) { return b >= 0xE0; }
    std::vector<Jump<std::uint32_t>> tris_;
    std::size_t triCount_ = 0;
    std::vector<Jump<std::uint32_t>> quads_;
    std::size_t quadCount_ = 0;
    std::vector<Jump<std::uint64_t>> hexes_;
    std::size_t hexCount_ = 0;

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

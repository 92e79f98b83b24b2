/*
 * Builds the keyword tables one word at a time and searches text with them. AddKeyword creates the
 * word's path, stores the word, then rewrites the references on that path and fills the exact
 * tables and the gate; this order matters because references carry flags that are final only once
 * the word is stored. Find, forEachMatch and Replace pass their text through Utf8Text::Valid and
 * share scan, which runs one loop in an AVX2 or a portable form. That loop filters blocks of 64
 * positions through the gate, confirms survivors with longestFrom, and handles the last bytes
 * singly.
 */
#include "velmo_lite/Algo/KeywordsTable.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_KEYWORDS_X86 1
#endif

#include "support/Cpu.h"
#include "velmo_lite/Algo/Utf8Text.h"

namespace Tech::Velmo::Algo::String {

namespace {
// Edge keys are 32 bits, so node indices stay below 2^24 (see newNode).
std::uint32_t edgeKey(std::int32_t node, unsigned char b) {
    // The + 1 keeps every key nonzero, since key 0 marks an empty slot: node 0 with byte 0x61
    // gives 0x161.
    return (static_cast<std::uint32_t>(node + 1) << 8) | b;
}

// Takes the slot from the middle bits of the product, which depend on both node and byte. The mask
// works only for power-of-two table sizes.
std::size_t edgeSlot(std::uint32_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

constexpr std::size_t kMaxNodes = (std::size_t{1} << 24) - 1;

// Nodes one byte deep get dense rows (searches walk from the root only near
// the text's end and for keywords shorter than three bytes).
constexpr int kDenseDepth = 1;
constexpr std::size_t kMaxRows = 8192;

// Per byte of the 64 from p: bit set in `cont` for a continuation byte, in
// `four` for a four-byte lead. UTF-16 units before byte j: j, less the
// continuation bytes, plus the four-byte leads before it.
struct UnitMasks {
    std::uint64_t cont;
    std::uint64_t four;
};

// Works on eight bytes at a time without vector instructions. Shifting w left by k brings bit 7 -
// k of each byte up to its bit 7, so one AND tests the leading bits: 10 for a continuation byte,
// 1111 for a four-byte lead. Bits carried in from the neighbouring byte land below bit 7, or below
// the tested one, and kHigh drops them.
inline UnitMasks unitMasks(const unsigned char* p) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull, kGather = 0x0102040810204080ull;
    UnitMasks m{0, 0};
    for (int k = 0; k < 8; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        const std::uint64_t cont = (w & ~(w << 1) & kHigh) >> 7;
        const std::uint64_t four = (w & (w << 1) & (w << 2) & (w << 3) & kHigh) >> 7;
        // One flag per byte, in bit 0 of it: the multiply packs them into the top byte.
        m.cont |= ((cont * kGather) >> 56) << (8 * k);
        m.four |= ((four * kGather) >> 56) << (8 * k);
    }
    return m;
}

// For the bytes F0 9F 98 80 and j = 4 this gives 4 - 3 + 1 = 2, a surrogate pair; for C3 A9 it
// gives 2 - 1 = 1.
inline std::size_t unitsBefore(const UnitMasks& m, std::size_t j) {
    // A shift by 64 is undefined, so a whole block gets its full mask separately.
    const std::uint64_t below = j >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << j) - 1;
    return j - static_cast<std::size_t>(std::popcount(m.cont & below)) +
           static_cast<std::size_t>(std::popcount(m.four & below));
}

// The two bytes of the key that are not copied stay zero, so equal six-byte prefixes give equal
// keys. AddKeyword and longestFrom both build their keys here and so agree on byte order.
inline std::uint64_t key6(const unsigned char* p) {
    std::uint64_t key = 0;
    std::memcpy(&key, p, 6);
    return key;
}

// Counts a character's units at its lead byte: continuation bytes add 0, other bytes 1, and
// four-byte leads 2. Summed over a whole character this agrees with unitsBefore.
inline std::size_t unitsOfByte(unsigned char c) {
    return static_cast<std::size_t>((c & 0xC0) != 0x80) + (c >= 0xF0);
}

// The gate starts small and grows with the prefixes it holds: at most one
// word in kGateLoad set, so few positions pass by a collision.
constexpr int kMinGateBits = 12;
// Past 65536 prefixes (2^20 / 16) the gate stops growing. Matches stay the same, as the exact
// tables decide them; more positions just pass by collision.
constexpr int kMaxGateBits = 20;
constexpr std::size_t kGateLoad = 16;

// Shared by all tables in the process. Relaxed order is enough because the flag guards no other
// data and both search paths find the same matches.
std::atomic<bool> wideWanted{true};

// The gate's hashes, for the vector code outside the class.
constexpr std::uint32_t kGateHash = 0x9E3779B1u;
// These must equal the class's GATE_HASH and GATE_BIT_HASH, as setGate fills the gate with those;
// the static_assert there checks it.
constexpr std::uint32_t kGateBitHash = 0x85EBCA77u;

#ifdef VELMO_KEYWORDS_X86

// The gate for the 64 positions from p (72 bytes readable): eight positions
// a step, their four-byte windows shuffled out of one 16-byte load, the
// gate words gathered, each position's bit moved to the sign.
template <bool Short>
__attribute__((target("avx2"))) std::uint64_t gateMaskAvx2(const unsigned char* p, const std::uint32_t* gate,
                                                            int shift, const std::uint8_t* shortNibbles) {
    // The shuffle works within each 128-bit lane, so the 16 bytes are copied to both lanes: the
    // low one builds the windows of positions 0 to 3, the high one those of 4 to 7.
    const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                             4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
    // The same windows three bytes later; their low three bytes are bytes four to six of each
    // position.
    const __m256i windowsAfter = _mm256_setr_epi8(3, 4, 5, 6, 4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9,  //
                                                  7, 8, 9, 10, 8, 9, 10, 11, 9, 10, 11, 12, 10, 11, 12, 13);
    const __m256i low3 = _mm256_set1_epi32(0xFFFFFF);
    const __m256i bitMul = _mm256_set1_epi32(static_cast<int>(kGateBitHash));
    const __m256i lead = _mm256_set1_epi32(0xFF);
    const __m256i leadMax = _mm256_set1_epi32(0xDF);
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(kGateHash));
    const __m256i b31 = _mm256_set1_epi32(31);
    const __m128i count = _mm_cvtsi32_si128(shift);
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        // The last step loads bytes 56 to 71, which is why 72 bytes must be readable for 64
        // positions.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
        const __m256i w = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), windows);
        const __m256i index = _mm256_srl_epi32(_mm256_mullo_epi32(_mm256_and_si256(w, low3), mul), count);
        const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(gate), index, 4);
        // The bit: the fourth byte & 31, or after a lead of a three- or
        // four-byte character a hash of bytes four to six.
        const __m256i next = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), windowsAfter);
        const __m256i hashed = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(next, low3), bitMul), 27);
        // Lane by lane the same test as wideLead: a first byte above 0xDF.
        const __m256i wide = _mm256_cmpgt_epi32(_mm256_and_si256(w, lead), leadMax);
        const __m256i bit = _mm256_blendv_epi8(_mm256_and_si256(_mm256_srli_epi32(w, 24), b31), hashed, wide);
        // 31 - bit: the shift that puts the bit in the sign.
        const __m256i toSign = _mm256_xor_si256(bit, b31);
        // For bit 5 the shift is 26, which moves it to bit 31, where movemask picks up one sign
        // per lane.
        const auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_sllv_epi32(words, toSign))));
        mask |= static_cast<std::uint64_t>(bits) << (8 * k);
    }
    if constexpr (Short) {
        // Bytes that start a keyword shorter than three bytes: a bit per high
        // nibble in a row per low nibble, one table for bytes below 0x80 and one above.
        const __m256i lowRows = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shortNibbles)));
        const __m256i highRows =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shortNibbles + 16)));
        // The row of bits repeats after eight entries, so a high nibble counts modulo 8, matching
        // the (first >> 4) & 7 in AddKeyword. Byte 0xE4 looks in row 16 + 4 for bit 6.
        const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                               1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        for (int k = 0; k < 2; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            const __m256i lo = _mm256_and_si256(x, nibble);
            // There is no shift by bytes, so 16-bit lanes are shifted and the mask removes the
            // bits that came from the neighbouring byte.
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
            // The byte's top bit picks the table.
            const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(lowRows, lo), _mm256_shuffle_epi8(highRows, lo), x);
            const __m256i in = _mm256_and_si256(row, _mm256_shuffle_epi8(bitOf, hi));
            const auto none = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
            // The compare marks the bytes that start no short keyword, so its inverse is added to
            // the mask. It is inverted as a 32-bit value, which keeps the upper half clear before
            // the shift.
            mask |= static_cast<std::uint64_t>(~none) << (32 * k);
        }
    }
    return mask;
}

__attribute__((target("avx2"))) UnitMasks unitMasksAvx2(const unsigned char* p) {
    UnitMasks m{0, 0};
    for (int k = 0; k < 2; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        // As signed bytes: continuation bytes are below -64, four-byte leads in [-16, -1].
        const __m256i cont = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x);
        const __m256i four = _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(-17)),
                                              _mm256_cmpgt_epi8(_mm256_setzero_si256(), x));
        // movemask returns a signed int; going through uint32_t first stops a set bit 31 from
        // spreading into the upper half of the mask.
        m.cont |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(cont))) << (32 * k);
        m.four |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(four))) << (32 * k);
    }
    return m;
}
#endif

}  // namespace

// The open-addressing tables start with power-of-two sizes and empty slots, so lookups need no
// test for an empty table: the slot masks work and every probe meets an end.
KeywordsTable::KeywordsTable() {
    root_.fill(-1);
    gate_.assign(std::size_t{1} << kMinGateBits, 0);
    gateShift_ = 32 - kMinGateBits;
    tris_.assign(64, Jump<std::uint32_t>{});
    quads_.assign(64, Jump<std::uint32_t>{});
    hexes_.assign(64, Jump<std::uint64_t>{});
    edges_.assign(1024, Edge{});
}

// Stores value under key, replacing an earlier one; AddKeyword relies on this to refresh
// references whose flags changed. The value must not be negative, because a negative one marks a
// free slot. Key 0 is therefore an ordinary key.
template <class K>
void KeywordsTable::jumpSet(std::vector<Jump<K>>& table, std::size_t& count, K key, std::int32_t value) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = jumpSlot(table, key);
    for (; table[i].Value >= 0; i = (i + 1) & mask) {
        if (table[i].Key == key) {
            table[i].Value = value;
            return;
        }
    }
    table[i] = Jump<K>{key, value};
    // Keeps the table at most half full, so jumpFind reaches a free slot: with 64 slots, the 33rd
    // entry doubles it to 128.
    if (++count * 2 <= table.size()) return;
    std::vector<Jump<K>> grown(table.size() * 2);
    for (const Jump<K>& j : table) {
        if (j.Value < 0) continue;
        // Keys are distinct here, so each entry goes to the first free slot without comparing. The
        // slots must be computed anew, since the larger size changes the mask.
        std::size_t k = jumpSlot(grown, j.Key);
        while (grown[k].Value >= 0) k = (k + 1) & (grown.size() - 1);
        grown[k] = j;
    }
    table.swap(grown);
}

// Opens the gate for one keyword of at least three bytes. It only adds bits, so keywords that
// share a gate word do not disturb each other, and setting the same keyword again changes nothing.
void KeywordsTable::setGate(std::string_view word) {
    static_assert(GATE_HASH == kGateHash && GATE_BIT_HASH == kGateBitHash);
    const auto* b = reinterpret_cast<const unsigned char*>(word.data());
    const std::uint32_t w = b[0] | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16);
    std::uint32_t& slot = gate_[gateIndex(w)];
    // A three-byte keyword matches whatever byte follows it, and a wide-lead keyword of four or
    // five bytes ends before the three bytes that the bit hash needs. No single bit can stand for
    // these, so every bit is set.
    if (word.size() == 3 || (wideLead(b[0]) && word.size() < 6)) {
        slot = ~0u;
        return;
    }
    const std::uint32_t next = wideLead(b[0]) ? window(b + 3) : 0;
    // For "abcd" the fourth byte is 0x64, and 0x64 & 31 = 4, so bit 4 is set. The search computes
    // the same bit from the text through gateBit.
    slot |= 1u << gateBit(w | (static_cast<std::uint32_t>(b[3]) << 24), next);
}

// Appends a node without linking it; the caller stores its reference. Growing nodes_ and rows_ can
// move them, so pointers and references into either must not be held across this call.
std::int32_t KeywordsTable::newNode(int depth) {
    // The largest index handed out is 2^24 - 2, so index + 1 still fits the 24 bits it has in an
    // edge key.
    if (nodes_.size() >= kMaxNodes) throw std::length_error("KeywordsTable: too many keyword bytes");
    const auto index = static_cast<std::int32_t>(nodes_.size());
    Node node;
    if (depth <= kDenseDepth && rowCount_ < kMaxRows) {
        node.Row = static_cast<std::int32_t>(rowCount_++);
        rows_.resize(rowCount_ * width_, -1);
        // Lets indexOf turn a dense reference, which holds a row number, back into a node index.
        rowNode_.push_back(index);
    }
    nodes_.push_back(node);
    return index;
}

// Gives each byte not seen before a column in the dense rows. Numbering starts at width_, which is
// 1 at first, so class 0 remains the column for bytes of no keyword. Valid UTF-8 leaves 13 byte
// values unused, so the numbers fit in a byte.
void KeywordsTable::addClasses(std::string_view word) {
    std::size_t added = 0;
    for (unsigned char b : word) {
        if (byteClass_[b] == 0) {
            // Set at once, so a byte that occurs twice in the word gets one column.
            byteClass_[b] = static_cast<std::uint8_t>(width_ + added);
            ++added;
        }
    }
    if (added == 0) return;
    // New columns: lay the rows out again at the new width.
    const std::size_t width = width_ + added;
    // The new columns start as -1, no child. References hold row numbers rather than offsets, so
    // they stay valid when the width changes.
    std::vector<std::int32_t> rows(rowCount_ * width, -1);
    for (std::size_t r = 0; r < rowCount_; ++r)
        std::memcpy(&rows[r * width], &rows_[r * width_], width_ * sizeof(std::int32_t));
    rows_.swap(rows);
    width_ = width;
}

// Linear probing from the hashed slot. It ends because addChild keeps at least half of the slots
// empty and edges are never removed.
inline std::int32_t KeywordsTable::hashChild(std::int32_t node, unsigned char b) const {
    const std::uint32_t key = edgeKey(node, b);
    const std::size_t mask = edges_.size() - 1;
    for (std::size_t i = edgeSlot(key, mask);; i = (i + 1) & mask) {
        const Edge& e = edges_[i];
        if (e.Key == key) return e.Child;
        if (e.Key == 0) return -1;
    }
}

// Doubles the edge table and places every edge again. Children are kept as references, not slot
// positions, so nothing else needs an update, but pointers from childSlot become invalid.
void KeywordsTable::growEdges() {
    std::vector<Edge> edges(edges_.size() * 2);
    const std::size_t mask = edges.size() - 1;
    for (const Edge& e : edges_) {
        if (!e.Key) continue;
        std::size_t i = edgeSlot(e.Key, mask);
        while (edges[i].Key) i = (i + 1) & mask;
        edges[i] = e;
    }
    edges_.swap(edges);
}

// Unlike child, this gives access to the stored reference so that AddKeyword can rewrite it. A
// missing child gives a slot holding -1 in a dense row and nullptr in the edge table. The pointer
// lasts only until rows_ or edges_ is resized.
std::int32_t* KeywordsTable::childSlot(std::int32_t node, unsigned char b) {
    if (const std::int32_t row = nodes_[static_cast<std::size_t>(node)].Row; row >= 0)
        return &rows_[static_cast<std::size_t>(row) * width_ + byteClass_[b]];
    const std::uint32_t key = edgeKey(node, b);
    const std::size_t mask = edges_.size() - 1;
    for (std::size_t i = edgeSlot(key, mask);; i = (i + 1) & mask) {
        if (edges_[i].Key == key) return &edges_[i].Child;
        if (edges_[i].Key == 0) return nullptr;
    }
}

// Returns the index of the child, creating it if needed. The reference stored for a new child has
// no flags for a keyword end or children yet, and the parent's own stored reference does not show
// its new child; AddKeyword corrects both afterwards.
std::int32_t KeywordsTable::addChild(std::int32_t node, unsigned char b, int depth) {
    if (std::int32_t c = child(refOf(node), b); c >= 0) return indexOf(c);
    const std::int32_t c = newNode(depth);
    nodes_[static_cast<std::size_t>(node)].Inner = true;
    if (const std::int32_t row = nodes_[static_cast<std::size_t>(node)].Row; row >= 0) {
        rows_[static_cast<std::size_t>(row) * width_ + byteClass_[b]] = refOf(c);
        return c;
    }
    // This must come before the slot is computed, as growing changes the mask. With 1024 slots,
    // the 513th edge doubles the table.
    if ((edgeCount_ + 1) * 2 > edges_.size()) growEdges();
    const std::uint32_t key = edgeKey(node, b);
    const std::size_t mask = edges_.size() - 1;
    std::size_t i = edgeSlot(key, mask);
    while (edges_[i].Key) i = (i + 1) & mask;
    edges_[i] = Edge{key, refOf(c)};
    ++edgeCount_;
    return c;
}

void KeywordsTable::AddKeyword(std::string_view word) {
    if (word.empty()) return;
    std::string storage;
    word = Utf8Text::Valid(word, storage);
    // Must precede any write to a dense row: a byte without a class would write into column 0, and
    // every byte of no keyword would then seem to have that child.
    addClasses(word);
    const auto first = static_cast<unsigned char>(word[0]);
    std::int32_t node = root_[first] >= 0 ? indexOf(root_[first]) : -1;
    if (node < 0) {
        node = newNode(1);
        root_[first] = refOf(node);
    }
    for (std::size_t i = 1; i < word.size(); ++i)
        node = addChild(node, static_cast<unsigned char>(word[i]), static_cast<int>(i) + 1);
    // The gate hashes three bytes and cannot hold shorter keywords, so these are marked by first
    // byte, once in startKind_ for the portable path and once in shortNibbles_ for AVX2.
    if (word.size() < 3) {
        startKind_[first] = 2;
        hasShort_ = true;
        shortNibbles_[(first & 15) + (first >= 0x80 ? 16 : 0)] |= static_cast<std::uint8_t>(1u << ((first >> 4) & 7));
    }
    // Raises 0 to 1 only, so a first byte that already has a short keyword keeps its 2.
    if (startKind_[first] == 0) startKind_[first] = 1;
    // The same keyword twice finds the same node: nothing more to store.
    Node& end = nodes_[static_cast<std::size_t>(node)];
    if (end.Word >= 0) return;
    end.Word = static_cast<std::int32_t>(words_.size());
    // The length in UTF-16 units is kept so that a search can step over a match without counting
    // its bytes again.
    words_.push_back(Word{std::string(word), static_cast<std::int32_t>(Utf8Text::Utf16Length(word))});
    // Nodes along the path may have become inner nodes or a keyword end:
    // refresh the references to them (slots move as the tables grow, so look them up now).
    std::int32_t at = indexOf(root_[first]);
    root_[first] = refOf(at);
    for (std::size_t i = 1; i < word.size(); ++i) {
        const auto b = static_cast<unsigned char>(word[i]);
        // Never null here, because the loop above created every child on this path.
        std::int32_t* slot = childSlot(at, b);
        at = indexOf(*slot);
        *slot = refOf(at);
        const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
        // Keys of the exact tables hold the node's flags: set them where this
        // word belongs, refresh them where another word put them.
        if (i == 3) {
            const std::uint32_t key = window(bytes);
            // A wide-lead word of six bytes or more belongs in hexes_, but if a shorter word
            // already put this prefix in quads_, the entry must learn that its node now has
            // children or the walk would stop there.
            if (!wideLead(first) || word.size() < 6 || jumpFind(quads_, key) >= 0) jumpSet(quads_, quadCount_, key, *slot);
        } else if (i == 5 && wideLead(first)) {
            jumpSet(hexes_, hexCount_, key6(bytes), *slot);
        }
    }
    if (word.size() == 3) {
        const auto* b = reinterpret_cast<const unsigned char*>(word.data());
        // Holds the word index, not a node reference: longestFrom has already tried everything
        // longer, so no walk follows.
        jumpSet(tris_, triCount_, b[0] | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16),
                end.Word);
    }
    if (word.size() < 3) return;
    // Keep at most one gate word in kGateLoad set: grow and fill it again from the keywords.
    const std::size_t prefixes = triCount_ + quadCount_ + hexCount_;
    if (prefixes * kGateLoad > gate_.size() && 32 - gateShift_ < kMaxGateBits) {
        // The 257th prefix needs 257 * 16 = 4112 words, more than 4096, so the gate goes to 13
        // bits. A new size changes every index, hence the refill from the keywords.
        int bits = 32 - gateShift_;
        while (prefixes * kGateLoad > (std::size_t{1} << bits) && bits < kMaxGateBits) ++bits;
        gate_.assign(std::size_t{1} << bits, 0);
        gateShift_ = 32 - bits;
        for (const Word& w : words_)
            if (w.Text.size() >= 3) setGate(w.Text);
        // The new word is already in words_, so the refill has covered it.
        return;
    }
    setGate(word);
}

// The deepest keyword end below the node `ref`, which is `depth` bytes from pos
// along the text: the longest keyword there, or -1.
[[gnu::always_inline]] inline std::int32_t KeywordsTable::deepestFrom(const unsigned char* p, std::size_t pos,
                                                                      std::size_t n, std::int32_t ref,
                                                                      std::size_t depth, std::size_t& end) const {
    std::int32_t best = -1;
    // The starting node may itself end a keyword. `end` is written only when a keyword is found,
    // so it means nothing when the result is -1.
    if (ref & REF_WORD) {
        best = ref;
        end = pos + depth;
    }
    for (std::size_t i = pos + depth; i < n && (ref & REF_INNER); ++i) {
        ref = child(ref, p[i]);
        // Must come before the flag test: -1 has every bit set and would pass as a keyword end.
        if (ref < 0) break;
        if (ref & REF_WORD) {
            best = ref;
            end = i + 1;
        }
    }
    return best < 0 ? -1 : nodes_[static_cast<std::size_t>(indexOf(best))].Word;
}

inline std::int32_t KeywordsTable::longestAt(const unsigned char* p, std::size_t pos, std::size_t n,
                                             std::size_t& end) const {
    const std::int32_t ref = root_[p[pos]];
    return ref < 0 ? -1 : deepestFrom(p, pos, n, ref, 1, end);
}

// Tries the tables from long to short, so the first word found is the longest. A prefix hit alone
// proves nothing: with keywords of nine and three bytes, a text that shares only six bytes with
// the long one fails in deepest and falls through to tris_. Requires eight readable bytes at pos.
[[gnu::always_inline]] inline std::int32_t KeywordsTable::longestFrom(const unsigned char* p, std::size_t pos, std::size_t n, std::uint32_t w,
                                               std::size_t& end) const {
    auto deepest = [&](std::int32_t ref, std::size_t depth) { return deepestFrom(p, pos, n, ref, depth, end); };
    // Keywords of six bytes or more on the six-byte path, then of four or more.
    if (wideLead(p[pos])) {
        if (const std::int32_t ref = jumpFind(hexes_, key6(p + pos)); ref >= 0)
            if (const std::int32_t word = deepest(ref, 6); word >= 0) return word;
    }
    if (const std::int32_t ref = jumpFind(quads_, w); ref >= 0)
        if (const std::int32_t word = deepest(ref, 4); word >= 0) return word;
    if (const std::int32_t word = jumpFind(tris_, w & 0xFFFFFFu); word >= 0) {
        end = pos + 3;
        return word;
    }
    if (!hasShort_) return -1;
    const std::int32_t ref = root_[p[pos]];
    if (ref < 0) return -1;
    // A leaf has no second byte to look up, so only the one-byte keyword remains.
    if (ref & REF_INNER) {
        const std::int32_t two = child(ref, p[pos + 1]);
        if (two >= 0 && (two & REF_WORD)) {
            end = pos + 2;
            return nodes_[static_cast<std::size_t>(indexOf(two))].Word;
        }
    }
    if (!(ref & REF_WORD)) return -1;
    end = pos + 1;
    return nodes_[static_cast<std::size_t>(indexOf(ref))].Word;
}

// The portable form of gateMaskAvx2, giving the same bits. Both may let through positions where no
// keyword starts, but never drop one where a keyword does.
template <bool Short>
inline std::uint64_t KeywordsTable::gateMask(const unsigned char* p, std::size_t pos, std::size_t count) const {
    const std::uint32_t* gate = gate_.data();
    const int shift = gateShift_;
    std::uint64_t mask = 0;
    // Without branches: word boundaries in text would mispredict them.
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t w = window(p + pos + j);
        std::uint32_t bit = (gate[((w & 0xFFFFFFu) * GATE_HASH) >> shift] >> gateBit(w, window(p + pos + j + 3))) & 1;
        // Kind 2 shifts to 1, kinds 0 and 1 to 0, so only first bytes of short keywords force the
        // bit.
        if constexpr (Short) bit |= startKind_[p[pos + j]] >> 1;
        mask |= static_cast<std::uint64_t>(bit) << j;
    }
    return mask;
}

// Reports the leftmost longest matches in text order, without overlap. `pos` and `units` advance
// together: units is the number of UTF-16 units before pos at the top of both loops.
template <bool Short, bool Wide, class F>
[[gnu::always_inline]] inline void KeywordsTable::scanWith(const unsigned char* p, std::size_t n, F& onHit) const {
    // Positions with four bytes to read go through the gate 64 at a time
    // (while 72 bytes remain), the UTF-16 units counted for the same block;
    // the rest are tried one by one.
    const std::size_t fast = n >= 72 ? n - 71 : 0;
    std::size_t pos = 0;
    std::size_t units = 0;  // UTF-16 units before pos
    while (pos < fast) {
        std::uint64_t mask;
        UnitMasks um;
#ifdef VELMO_KEYWORDS_X86
        if constexpr (Wide) {
            mask = gateMaskAvx2<Short>(p + pos, gate_.data(), gateShift_, shortNibbles_.data());
            um = unitMasksAvx2(p + pos);
        } else {
            mask = gateMask<Short>(p, pos, 64);
            um = unitMasks(p + pos);
        }
#else
        mask = gateMask<Short>(p, pos, 64);
        um = unitMasks(p + pos);
#endif
        std::size_t next = pos + 64;
        std::size_t nextUnits = units + unitsBefore(um, 64);
        while (mask) {
            // The lowest set bit is the earliest candidate, which gives the leftmost match first.
            const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(mask));
            std::size_t end = 0;
            const std::int32_t best = longestFrom(p, at, n, window(p + at), end);
            if (best < 0) {
                // The gate passed but no keyword is here: clear this bit alone and go on with the
                // next candidate.
                mask &= mask - 1;
                continue;
            }
            const std::size_t u = units + unitsBefore(um, at - pos);
            onHit(Hit{at, end, best, u});
            // The match reaches the block's end or beyond, so the next block starts at its end and
            // takes the units from the stored length. Leaving here also keeps the shift below
            // under 64.
            if (end >= pos + 64) {
                next = end;
                nextUnits = u + static_cast<std::size_t>(words_[static_cast<std::size_t>(best)].Units);
                break;
            }
            // Drops candidates inside the match: one ending at pos + 8 clears bits 0 to 7.
            mask &= ~std::uint64_t{0} << (end - pos);
        }
        pos = next;
        units = nextUnits;
    }
    // Before this offset eight bytes remain, enough for the gate's window and the six-byte key.
    // With n = 10 it is 3, and offset 2 still has bytes 2 to 9.
    const std::size_t eight = n >= 8 ? n - 7 : 0;
    while (pos < n) {
        std::size_t end = 0;
        std::int32_t best = -1;
        if (pos < eight) {
            const std::uint32_t w = window(p + pos);
            if (((gate_[gateIndex(w)] >> gateBit(w, window(p + pos + 3))) & 1) || startKind_[p[pos]] == 2)
                best = longestFrom(p, pos, n, w, end);
        } else if (startKind_[p[pos]]) {
            // Too near the end for the fixed-size loads, so the walk starts at the root and checks
            // n at every byte.
            best = longestAt(p, pos, n, end);
        }
        if (best < 0) {
            // One byte at a time may stop inside a character; its continuation bytes add no units,
            // so the count is right again at the next character.
            units += unitsOfByte(p[pos]);
            ++pos;
            continue;
        }
        onHit(Hit{pos, end, best, units});
        units += static_cast<std::size_t>(words_[static_cast<std::size_t>(best)].Units);
        pos = end;
    }
}

#ifdef VELMO_KEYWORDS_X86
// The whole search loop compiled for AVX2 (popcnt and tzcnt come with it).
template <bool Short, class F>
__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) void KeywordsTable::scanWide(const unsigned char* p, std::size_t n,
                                                                                 F& onHit) const {
    // scanWith is forced inline, so its loop is compiled here with this function's instruction
    // sets enabled.
    scanWith<Short, true>(p, n, onHit);
}
#endif

// Chooses the loop once per search. hasShort_ is a template argument so that tables without short
// keywords skip those tests at every position. The text must already be valid UTF-8.
template <class F>
void KeywordsTable::scan(std::string_view text, F&& onHit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#ifdef VELMO_KEYWORDS_X86
    if (Support::HaveAvx2() && wideWanted.load(std::memory_order_relaxed)) {
        if (hasShort_) scanWide<true>(p, n, onHit);
        else scanWide<false>(p, n, onHit);
        return;
    }
#endif
    if (hasShort_) scanWith<true, false>(p, n, onHit);
    else scanWith<false, false>(p, n, onHit);
}

// Tells which path a search would take now: after SetWideSearch(true) it is still false on a CPU
// without AVX2.
bool KeywordsTable::WideSearch() {
#ifdef VELMO_KEYWORDS_X86
    return Support::HaveAvx2() && wideWanted.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void KeywordsTable::SetWideSearch(bool on) { wideWanted.store(on, std::memory_order_relaxed); }

// Positions count units in the text as Utf8Text::Valid returns it, so after a replacement of
// invalid bytes they refer to the repaired text.
std::optional<std::vector<KeywordsTableResult>> KeywordsTable::Find(std::string_view text) const {
    if (text.empty() || words_.empty()) return std::nullopt;
    std::string storage;
    text = Utf8Text::Valid(text, storage);
    std::vector<KeywordsTableResult> out;
    out.reserve(64);
    scan(text, [&](const Hit& h) {
        const Word& w = words_[static_cast<std::size_t>(h.Word)];
        out.emplace_back(static_cast<std::int32_t>(h.Units), w.Units, w.Text);
    });
    if (out.empty()) return std::nullopt;
    return out;
}

// Keeps the search loop out of the header: ForEachMatch passes its callable as a plain pointer,
// used only during this call. The callback must not add keywords, since that changes the tables
// being read and can move the text that Match::Keyword views.
void KeywordsTable::forEachMatch(std::string_view text, void (*call)(void*, const Match&), void* context) const {
    if (text.empty() || words_.empty()) return;
    std::string storage;
    text = Utf8Text::Valid(text, storage);
    scan(text, [&](const Hit& h) {
        const Word& w = words_[static_cast<std::size_t>(h.Word)];
        call(context, Match{static_cast<std::int32_t>(h.Units), w.Units, w.Text});
    });
}

// Copies the stretches between hits and puts the pattern in place of each. With keyword "bad" and
// pattern "*", "a bad b" has one hit from 2 to 5, so "a ", "*" and the rest " b" are joined. The
// inserted pattern is not searched again.
std::string KeywordsTable::Replace(std::string_view text, std::string_view pattern) const {
    if (text.empty() || words_.empty()) return std::string(text);
    std::string storage;
    const std::string_view valid = Utf8Text::Valid(text, storage);
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    scan(valid, [&](const Hit& h) {
        if (!any) out.reserve(valid.size());
        any = true;
        out.append(valid.substr(copied, h.Begin - copied));
        out.append(pattern);
        copied = h.End;
    });
    // Without a match the caller's own bytes come back, even invalid ones; with a match the result
    // is built from the validated text.
    if (!any) return std::string(text);
    out.append(valid.substr(copied));
    return out;
}

}  // namespace Tech::Velmo::Algo::String

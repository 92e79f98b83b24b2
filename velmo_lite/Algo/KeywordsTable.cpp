#include "velmo_lite/Algo/KeywordsTable.h"

#include <cstring>
#include <stdexcept>

#include "velmo_lite/Algo/Utf8Text.h"

namespace Tech::Velmo::Algo::String {

namespace {
// Edge keys are 32 bits, so node indices stay below 2^24 (see newNode).
std::uint32_t edgeKey(std::int32_t node, unsigned char b) {
    return (static_cast<std::uint32_t>(node + 1) << 8) | b;
}

std::size_t edgeSlot(std::uint32_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

constexpr std::size_t kMaxNodes = (std::size_t{1} << 24) - 1;

// Nodes one and two bytes deep get dense rows, while the rows stay small.
constexpr int kDenseDepth = 2;
constexpr std::size_t kMaxRows = 8192;

// UTF-16 units in the valid UTF-8 bytes [p, p + n): one per byte that is not
// a continuation byte, one more per four-byte lead. Kept here so the search
// loop inlines it; eight bytes at a time.
inline std::size_t utf16Units(const char* p, std::size_t n) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    std::size_t units = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (!(w & kHigh)) continue;
        const std::uint64_t cont = w & ~(w << 1) & kHigh;
        const std::uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
        units -= static_cast<std::size_t>(((cont >> 7) * kOnes) >> 56);
        units += static_cast<std::size_t>(((four >> 7) * kOnes) >> 56);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        units -= (c & 0xC0) == 0x80;
        units += c >= 0xF0;
    }
    return units;
}

}  // namespace

KeywordsTable::KeywordsTable() {
    root_.fill(-1);
    trigrams_.assign(TRIGRAM_BITS / 64, 0);
    quadgrams_.assign(QUADGRAM_BITS / 64, 0);
    edges_.assign(1024, Edge{});
}

std::int32_t KeywordsTable::newNode(int depth) {
    if (nodes_.size() >= kMaxNodes) throw std::length_error("KeywordsTable: too many keyword bytes");
    const auto index = static_cast<std::int32_t>(nodes_.size());
    Node node;
    if (depth <= kDenseDepth && rowCount_ < kMaxRows) {
        node.Row = static_cast<std::int32_t>(rowCount_++);
        rows_.resize(rowCount_ * width_, -1);
        rowNode_.push_back(index);
    }
    nodes_.push_back(node);
    return index;
}

void KeywordsTable::addClasses(std::string_view word) {
    std::size_t added = 0;
    for (unsigned char b : word) {
        if (byteClass_[b] == 0) {
            byteClass_[b] = static_cast<std::uint8_t>(width_ + added);
            ++added;
        }
    }
    if (added == 0) return;
    // New columns: lay the rows out again at the new width.
    const std::size_t width = width_ + added;
    std::vector<std::int32_t> rows(rowCount_ * width, -1);
    for (std::size_t r = 0; r < rowCount_; ++r)
        std::memcpy(&rows[r * width], &rows_[r * width_], width_ * sizeof(std::int32_t));
    rows_.swap(rows);
    width_ = width;
}

inline std::int32_t KeywordsTable::hashChild(std::int32_t node, unsigned char b) const {
    const std::uint32_t key = edgeKey(node, b);
    const std::size_t mask = edges_.size() - 1;
    for (std::size_t i = edgeSlot(key, mask);; i = (i + 1) & mask) {
        const Edge& e = edges_[i];
        if (e.Key == key) return e.Child;
        if (e.Key == 0) return -1;
    }
}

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

std::int32_t KeywordsTable::addChild(std::int32_t node, unsigned char b, int depth) {
    if (std::int32_t c = child(refOf(node), b); c >= 0) return indexOf(c);
    const std::int32_t c = newNode(depth);
    nodes_[static_cast<std::size_t>(node)].Inner = true;
    if (const std::int32_t row = nodes_[static_cast<std::size_t>(node)].Row; row >= 0) {
        rows_[static_cast<std::size_t>(row) * width_ + byteClass_[b]] = refOf(c);
        return c;
    }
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
    addClasses(word);
    const auto first = static_cast<unsigned char>(word[0]);
    std::int32_t node = root_[first] >= 0 ? indexOf(root_[first]) : -1;
    if (node < 0) {
        node = newNode(1);
        root_[first] = refOf(node);
    }
    for (std::size_t i = 1; i < word.size(); ++i)
        node = addChild(node, static_cast<unsigned char>(word[i]), static_cast<int>(i) + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
    if (word.size() < 3) {
        startKind_[first] = 2;
        hasShort_ = true;
    } else if (word.size() == 3) {
        const std::uint32_t w = bytes[0] | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[2]) << 16);
        const std::size_t t = trigram(w);
        trigrams_[t / 64] |= 1ull << (t % 64);
    } else {
        const std::size_t q = quadgram(window(bytes));
        quadgrams_[q / 64] |= 1ull << (q % 64);
    }
    if (startKind_[first] == 0) startKind_[first] = 1;
    // The same keyword twice finds the same node: nothing more to store.
    Node& end = nodes_[static_cast<std::size_t>(node)];
    if (end.Word >= 0) return;
    end.Word = static_cast<std::int32_t>(words_.size());
    words_.push_back(Word{std::string(word), static_cast<std::int32_t>(Utf8Text::Utf16Length(word))});
    // Nodes along the path may have become inner nodes or a keyword end:
    // refresh the references to them (slots move as the tables grow, so look them up now).
    std::int32_t at = indexOf(root_[first]);
    root_[first] = refOf(at);
    for (std::size_t i = 1; i < word.size(); ++i) {
        const auto b = static_cast<unsigned char>(word[i]);
        std::int32_t* slot = childSlot(at, b);
        at = indexOf(*slot);
        *slot = refOf(at);
    }
}

bool KeywordsTable::mayStartNearEnd(const unsigned char* p, std::size_t left) const {
    const std::uint8_t kind = startKind_[p[0]];
    if (kind != 1) return kind == 2;
    if (left == 3) {
        const std::uint32_t w = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
        const std::size_t t = trigram(w);
        return (trigrams_[t / 64] >> (t % 64)) & 1;
    }
    return false;
}

// Defined inline here so the search loop gets it inlined (the library is built
// position-independent, where out-of-line members are called through the PLT).
template <bool Short>
inline std::size_t KeywordsTable::nextCandidateOf(const unsigned char* p, std::size_t pos, std::size_t n) const {
    const std::uint8_t* kinds = startKind_.data();
    const std::uint64_t* tri = trigrams_.data();
    const std::uint64_t* quad = quadgrams_.data();
    // Positions with four bytes left read the next four at once.
    const std::size_t fast = n >= 4 ? n - 3 : 0;
    // Without branches on the start byte: word boundaries in text would
    // mispredict them. Kind 2 passes alone, kind 1 with a bitmap hit, 0 never.
    // Without keywords shorter than three bytes the bitmaps alone decide: a
    // byte that starts no keyword is let through only by a hash collision,
    // and the trie turns it away at its first step.
    auto passes = [&](std::size_t at) {
        const std::uint32_t w = window(p + at);
        const std::size_t t = trigram(w), q = quadgram(w);
        const auto bit = static_cast<std::uint32_t>(((tri[t / 64] >> (t % 64)) | (quad[q / 64] >> (q % 64))) & 1);
        if constexpr (Short) {
            const std::uint32_t kind = kinds[p[at]];
            return (kind >> 1) | (kind & bit);
        } else {
            return bit;
        }
    };
    // Four positions per branch while four of them have four bytes to read.
    for (; pos + 4 <= fast; pos += 4) {
        const std::uint32_t a = passes(pos), b = passes(pos + 1), c = passes(pos + 2), d = passes(pos + 3);
        if (a | b | c | d) return a ? pos : b ? pos + 1 : c ? pos + 2 : pos + 3;
    }
    for (; pos < fast; ++pos)
        if (passes(pos)) return pos;
    for (; pos < n; ++pos)
        if (kinds[p[pos]] != 0 && mayStartNearEnd(p + pos, n - pos)) return pos;
    return n;
}

inline std::size_t KeywordsTable::nextCandidate(const unsigned char* p, std::size_t pos, std::size_t n) const {
    return hasShort_ ? nextCandidateOf<true>(p, pos, n) : nextCandidateOf<false>(p, pos, n);
}

inline std::int32_t KeywordsTable::longestAt(const unsigned char* p, std::size_t pos, std::size_t n,
                                             std::size_t& end) const {
    std::int32_t ref = root_[p[pos]];
    if (ref < 0) return -1;
    // The deepest keyword end along the text is the longest keyword here.
    std::int32_t best = (ref & REF_WORD) ? ref : -1;
    end = pos + 1;
    for (std::size_t i = pos + 1; i < n && (ref & REF_INNER); ++i) {
        ref = child(ref, p[i]);
        if (ref < 0) break;
        if (ref & REF_WORD) {
            best = ref;
            end = i + 1;
        }
    }
    return best < 0 ? -1 : nodes_[static_cast<std::size_t>(indexOf(best))].Word;
}

template <class F>
void KeywordsTable::scan(std::string_view text, F&& onHit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    for (;;) {
        pos = nextCandidate(p, pos, n);
        if (pos >= n) break;
        std::size_t end = 0;
        const std::int32_t best = longestAt(p, pos, n, end);
        if (best < 0) {
            ++pos;
            continue;
        }
        onHit(Hit{pos, end, best});
        pos = end;
    }
}

std::optional<std::vector<KeywordsTableResult>> KeywordsTable::Find(std::string_view text) const {
    if (text.empty() || words_.empty()) return std::nullopt;
    std::string storage;
    text = Utf8Text::Valid(text, storage);
    std::vector<KeywordsTableResult> out;
    out.reserve(64);
    std::size_t counted = 0;  // bytes whose UTF-16 length is in `units`
    std::size_t units = 0;
    scan(text, [&](const Hit& h) {
        units += utf16Units(text.data() + counted, h.Begin - counted);
        const Word& w = words_[static_cast<std::size_t>(h.Word)];
        out.push_back(KeywordsTableResult{static_cast<std::int32_t>(units), w.Units, w.Text});
        units += static_cast<std::size_t>(w.Units);
        counted = h.End;
    });
    if (out.empty()) return std::nullopt;
    return out;
}

void KeywordsTable::forEachMatch(std::string_view text, void (*call)(void*, const Match&), void* context) const {
    if (text.empty() || words_.empty()) return;
    std::string storage;
    text = Utf8Text::Valid(text, storage);
    std::size_t counted = 0;
    std::size_t units = 0;
    scan(text, [&](const Hit& h) {
        units += utf16Units(text.data() + counted, h.Begin - counted);
        const Word& w = words_[static_cast<std::size_t>(h.Word)];
        call(context, Match{static_cast<std::int32_t>(units), w.Units, w.Text});
        units += static_cast<std::size_t>(w.Units);
        counted = h.End;
    });
}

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
    if (!any) return std::string(text);
    out.append(valid.substr(copied));
    return out;
}

}  // namespace Tech::Velmo::Algo::String

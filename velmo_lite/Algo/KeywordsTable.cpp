#include "velmo_lite/Algo/KeywordsTable.h"

#include <utf8.h>

namespace Tech::Velmo::Algo::String {

namespace {
std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;
    }
    return n;
}

std::uint64_t edgeKey(std::int32_t node, unsigned char b) {
    return (static_cast<std::uint64_t>(node + 1) << 8) | b;
}

std::size_t edgeSlot(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Valid UTF-8 as it is; invalid sequences replaced by U+FFFD.
std::string_view validText(std::string_view text, std::string& storage) {
    if (utf8::is_valid(text.begin(), text.end())) return text;
    storage.clear();
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(storage), 0xFFFD);
    return storage;
}
}  // namespace

KeywordsTable::KeywordsTable() {
    root_.fill(-1);
    edgeKeys_.assign(1024, 0);
    edgeChild_.assign(1024, -1);
}

std::int32_t KeywordsTable::child(std::int32_t node, unsigned char b) const {
    const std::uint64_t key = edgeKey(node, b);
    const std::size_t mask = edgeKeys_.size() - 1;
    for (std::size_t i = edgeSlot(key, mask);; i = (i + 1) & mask) {
        const std::uint64_t k = edgeKeys_[i];
        if (k == key) return edgeChild_[i];
        if (k == 0) return -1;
    }
}

void KeywordsTable::growEdges() {
    std::vector<std::uint64_t> keys(edgeKeys_.size() * 2, 0);
    std::vector<std::int32_t> kids(keys.size(), -1);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t j = 0; j < edgeKeys_.size(); ++j) {
        if (!edgeKeys_[j]) continue;
        std::size_t i = edgeSlot(edgeKeys_[j], mask);
        while (keys[i]) i = (i + 1) & mask;
        keys[i] = edgeKeys_[j];
        kids[i] = edgeChild_[j];
    }
    edgeKeys_.swap(keys);
    edgeChild_.swap(kids);
}

std::int32_t KeywordsTable::addChild(std::int32_t node, unsigned char b) {
    if (std::int32_t c = child(node, b); c >= 0) return c;
    if ((edgeCount_ + 1) * 2 > edgeKeys_.size()) growEdges();
    const std::int32_t c = static_cast<std::int32_t>(nodeWord_.size());
    nodeWord_.push_back(-1);
    const std::uint64_t key = edgeKey(node, b);
    const std::size_t mask = edgeKeys_.size() - 1;
    std::size_t i = edgeSlot(key, mask);
    while (edgeKeys_[i]) i = (i + 1) & mask;
    edgeKeys_[i] = key;
    edgeChild_[i] = c;
    ++edgeCount_;
    return c;
}

void KeywordsTable::AddKeyword(std::string_view word) {
    if (word.empty()) return;
    std::string storage;
    word = validText(word, storage);
    const auto first = static_cast<unsigned char>(word[0]);
    std::int32_t node = root_[first];
    if (node < 0) {
        node = static_cast<std::int32_t>(nodeWord_.size());
        nodeWord_.push_back(-1);
        root_[first] = node;
    }
    for (std::size_t i = 1; i < word.size(); ++i) node = addChild(node, static_cast<unsigned char>(word[i]));
    // The same keyword twice finds the same node: nothing more to store.
    if (nodeWord_[static_cast<std::size_t>(node)] >= 0) return;
    nodeWord_[static_cast<std::size_t>(node)] = static_cast<std::int32_t>(words_.size());
    words_.push_back(Word{std::string(word), static_cast<std::int32_t>(utf16Length(word))});
}

template <class F>
void KeywordsTable::scan(std::string_view text, F&& onHit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
        std::int32_t node = root_[p[pos]];
        if (node < 0) {
            ++pos;
            continue;
        }
        // The deepest keyword end along the text is the longest keyword here.
        std::int32_t best = nodeWord_[static_cast<std::size_t>(node)];
        std::size_t bestEnd = pos + 1;
        for (std::size_t i = pos + 1; i < n; ++i) {
            node = child(node, p[i]);
            if (node < 0) break;
            if (const std::int32_t w = nodeWord_[static_cast<std::size_t>(node)]; w >= 0) {
                best = w;
                bestEnd = i + 1;
            }
        }
        if (best < 0) {
            ++pos;
            continue;
        }
        onHit(Hit{pos, bestEnd, best});
        pos = bestEnd;
    }
}

std::optional<std::vector<KeywordsTableResult>> KeywordsTable::Find(std::string_view text) const {
    if (text.empty() || words_.empty()) return std::nullopt;
    std::string storage;
    text = validText(text, storage);
    std::vector<KeywordsTableResult> out;
    std::size_t counted = 0;  // bytes whose UTF-16 length is in `units`
    std::size_t units = 0;
    scan(text, [&](const Hit& h) {
        units += utf16Length(text.substr(counted, h.Begin - counted));
        const Word& w = words_[static_cast<std::size_t>(h.Word)];
        out.push_back(KeywordsTableResult{static_cast<std::int32_t>(units), w.Units, w.Text});
        units += static_cast<std::size_t>(w.Units);
        counted = h.End;
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::string KeywordsTable::Replace(std::string_view text, std::string_view pattern) const {
    if (text.empty() || words_.empty()) return std::string(text);
    std::string storage;
    const std::string_view valid = validText(text, storage);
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

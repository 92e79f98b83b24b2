// Keyword search over outside text and outside keyword lists: the search
// (both of its paths) against the documented algorithm over UTF-16 units,
// and the UTF-8 check against utfcpp. Input: keywords one a line, an empty
// line, then the text.

#include <utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Algo/KeywordsTable.h"
#include "velmo_lite/Algo/Utf8Text.h"

using Tech::Velmo::Algo::String::KeywordsTable;
using Tech::Velmo::Algo::String::KeywordsTableResult;
using Tech::Velmo::Algo::String::Utf8Text;

namespace {

std::string repaired(std::string_view s) {
    std::string out;
    utf8::replace_invalid(s.begin(), s.end(), std::back_inserter(out), 0xFFFD);
    return out;
}

// Walks the text from the left and, at each position, takes the longest word that matches there,
// then jumps past it so matches never overlap. Words "ab" and "abc" over "abcab" give "abc" at 0
// and "ab" at 3.
std::optional<std::vector<KeywordsTableResult>> reference(const std::vector<std::string>& words, const std::string& text) {
    std::map<char16_t, std::vector<std::u16string>> table;
    for (const auto& w : words) {
        // An empty word has no first unit to index by, and as a match it would give a step of 0.
        if (w.empty()) continue;
        const std::u16string u = utf8::utf8to16(repaired(w));
        table[u[0]].push_back(u);
    }
    // Longest first, since the search below stops at the first word that matches.
    for (auto& [c, list] : table)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::u16string t = utf8::utf8to16(repaired(text));
    std::vector<KeywordsTableResult> out;
    for (std::size_t pos = 0; pos < t.size();) {
        const auto it = table.find(t[pos]);
        std::size_t step = 1;
        if (it != table.end()) {
            for (const auto& k : it->second) {
                // compare clamps the length at the end of the text, so a word longer than what is
                // left is simply unequal.
                if (t.compare(pos, k.size(), k) == 0) {
                    // Position and length count UTF-16 units while the word goes back to UTF-8: a
                    // single emoji outside the BMP has length 2.
                    out.push_back({static_cast<std::int32_t>(pos), static_cast<std::int32_t>(k.size()), utf8::utf16to8(k)});
                    step = k.size();
                    break;
                }
            }
        }
        pos += step;
    }
    // No match is reported as absent, not as an empty list, because the result of Find is compared
    // with this value directly.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (Utf8Text::IsValid(input) != utf8::is_valid(input.begin(), input.end())) __builtin_trap();
    // Without an empty line the whole input is text and the word list stays empty.
    const std::size_t split = input.find("\n\n");
    const std::string_view list = split == std::string_view::npos ? std::string_view{} : input.substr(0, split);
    const std::string text(split == std::string_view::npos ? input : input.substr(split + 2));
    std::vector<std::string> words;
    // At most 256 words are taken. A list of "\nab" yields an empty word and then "ab", so empty
    // words do reach the table.
    for (std::size_t at = 0; at < list.size() && words.size() < 256;) {
        const std::size_t end = std::min(list.find('\n', at), list.size());
        words.emplace_back(list.substr(at, end - at));
        at = end + 1;
    }
    const auto want = reference(words, text);
    // The switch outlives one input, so it is saved here and put back after both passes.
    const bool wide = KeywordsTable::WideSearch();
    for (bool on : {true, false}) {
        // Set before the table is built, so that building and searching both run under the same
        // setting.
        KeywordsTable::SetWideSearch(on);
        const KeywordsTable table(words);
        if (table.Find(text) != want) __builtin_trap();
    }
    KeywordsTable::SetWideSearch(wide);
    return 0;
}

#include <gtest/gtest.h>
#include <utf8.h>

#include <algorithm>
#include <map>
#include <random>

#include "velmo_lite/Algo/KeywordsTable.h"

using Tech::Velmo::Algo::String::KeywordsTable;
using Tech::Velmo::Algo::String::KeywordsTableResult;
using Results = std::vector<KeywordsTableResult>;

namespace {

// The documented algorithm over UTF-16 units: a first-unit index of lists
// ordered longest first, tried at every position.
std::optional<Results> referenceFind(const std::vector<std::string>& words, const std::string& text) {
    std::map<char16_t, std::vector<std::u16string>> table;
    for (const auto& w : words) {
        if (w.empty()) continue;
        auto u = utf8::utf8to16(w);
        table[u[0]].push_back(u);
    }
    for (auto& [c, list] : table)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::u16string t = utf8::utf8to16(text);
    Results out;
    std::size_t pos = 0;
    while (pos < t.size()) {
        auto it = table.find(t[pos]);
        bool hit = false;
        if (it != table.end()) {
            for (const auto& k : it->second) {
                if (t.compare(pos, k.size(), k) == 0) {
                    out.push_back({static_cast<std::int32_t>(pos), static_cast<std::int32_t>(k.size()), utf8::utf16to8(k)});
                    pos += k.size();
                    hit = true;
                    break;
                }
            }
        }
        if (!hit) ++pos;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

TEST(KeywordsTable, LongestFirstNonOverlapping) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
        Results found;
        std::string replaced;
    };
    const std::vector<Case> cases = {
        {{"ab", "abc"}, "xabcx", {{1, 3, "abc"}}, "x*x"},
        {{"aa"}, "aaa", {{0, 2, "aa"}}, "*a"},
        {{"ab", "bc"}, "abc", {{0, 2, "ab"}}, "*c"},
        {{"ab"}, "AB ab", {{3, 2, "ab"}}, "AB *"},
        {{"abcd", "bc"}, "abce", {{1, 2, "bc"}}, "a*e"},
        {{"a", "", "a"}, "banana", {{1, 1, "a"}, {3, 1, "a"}, {5, 1, "a"}}, "b*n*n*"},
        // Positions count UTF-16 units: "𝄞" is two, "é" one.
        {{"坏", "bad"}, "𝄞é坏 bad", {{3, 1, "坏"}, {5, 3, "bad"}}, "𝄞é* *"},
        {{"𝄞"}, "a𝄞b", {{1, 2, "𝄞"}}, "a*b"},
    };
    for (const auto& c : cases) {
        KeywordsTable t(c.words);
        auto found = t.Find(c.text);
        ASSERT_TRUE(found.has_value()) << c.text;
        EXPECT_EQ(*found, c.found) << c.text;
        EXPECT_EQ(t.Replace(c.text, "*"), c.replaced) << c.text;
    }
}

TEST(KeywordsTable, AbsentAndEmpty) {
    KeywordsTable t{"ab"};
    EXPECT_FALSE(t.Find("xyz").has_value());
    EXPECT_FALSE(t.Find("").has_value());
    EXPECT_EQ(t.Replace("xyz", "*"), "xyz");
    EXPECT_EQ(t.Replace("", "*"), "");
    EXPECT_EQ(t.Replace("xaby", ""), "xy");
    KeywordsTable none(std::vector<std::string>{});
    EXPECT_FALSE(none.Find("anything").has_value());
}

TEST(KeywordsTable, AddKeywordAfterConstruction) {
    KeywordsTable t{"ab"};
    t.AddKeyword("abcd");
    t.AddKeyword("");
    t.AddKeyword("ab");
    EXPECT_EQ(t.Count(), 2u);
    EXPECT_EQ(*t.Find("abcdab"), (Results{{0, 4, "abcd"}, {4, 2, "ab"}}));
    EXPECT_EQ(t.Find("abcdab")->front().ToString(), "0:abcd");
}

TEST(KeywordsTable, InvalidUtf8IsReplacedNotFatal) {
    KeywordsTable t{"b\xFF", "c"};
    EXPECT_EQ(*t.Find("ab\xFE" "c"), (Results{{1, 2, "b\xEF\xBF\xBD"}, {3, 1, "c"}}));
    EXPECT_EQ(t.Replace("\xC3", "*"), "\xC3");
}

TEST(KeywordsTable, SameResultsAsTheReferenceSearch) {
    std::mt19937 rng(7);
    const std::vector<std::string> alphabet = {"a", "b", "c", "é", "坏", "𝄞"};
    auto randomText = [&](std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> words;
        const int count = 1 + static_cast<int>(rng() % 12);
        // Every other round only keywords of three bytes or more, which the
        // search gates differently from tables that hold shorter ones.
        const std::size_t minChars = round % 2 ? 3 : 1;
        for (int i = 0; i < count; ++i) words.push_back(randomText(minChars + rng() % 4));
        const std::string text = randomText(rng() % 60);
        KeywordsTable t(words);
        const auto want = referenceFind(words, text);
        EXPECT_EQ(t.Find(text), want) << text;
        // The streaming form reports the same occurrences.
        Results streamed;
        t.ForEachMatch(text, [&](const KeywordsTable::Match& m) {
            streamed.push_back({m.Pos, m.Length, std::string(m.Keyword)});
        });
        EXPECT_EQ(streamed, want.value_or(Results{})) << text;
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <utf8.h>

#include <algorithm>
#include <iterator>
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

// The documented replacement over the reference occurrences.
std::string referenceReplace(const std::vector<std::string>& words, const std::string& text, const std::string& pattern) {
    const auto found = referenceFind(words, text);
    if (!found) return text;
    const std::u16string t = utf8::utf8to16(text);
    const std::u16string pat = utf8::utf8to16(pattern);
    std::u16string out;
    std::size_t copied = 0;
    for (const auto& r : *found) {
        out.append(t, copied, static_cast<std::size_t>(r.Pos) - copied);
        out += pat;
        copied = static_cast<std::size_t>(r.Pos + r.Length);
    }
    out.append(t, copied);
    return utf8::utf16to8(out);
}

// Runs the body once per search path: the wide one (where the CPU has it) and the portable one.
template <class F>
void onEachSearchPath(F&& body) {
    const bool wide = KeywordsTable::WideSearch();
    for (bool on : {true, false}) {
        KeywordsTable::SetWideSearch(on);
        if (on && !KeywordsTable::WideSearch()) continue;
        SCOPED_TRACE(on ? "wide search" : "portable search");
        body();
    }
    KeywordsTable::SetWideSearch(wide);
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

// Texts long enough for the blocks of 64 positions, keyword sets from one
// keyword to thousands (the gate grows), keywords sharing prefixes, at the
// text's start and end and across block edges, and malformed bytes.
TEST(KeywordsTable, SameResultsAsTheReferenceSearchOnLongTexts) {
    std::mt19937 rng(11);
    const std::vector<std::vector<std::string>> alphabets = {
        {"a", "b", "c"},
        {"a", "b", "c", "d", " ", "é", "坏", "𝄞"},
        {"坏", "好", "人", "a"},
        {"\xC3\xA9", "\xC3\xA8", "x", "\xF0\x9F\x98\x80"},
    };
    auto randomText = [&](const std::vector<std::string>& alphabet, std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    onEachSearchPath([&] {
        for (int round = 0; round < 240; ++round) {
            const auto& alphabet = alphabets[static_cast<std::size_t>(round) % alphabets.size()];
            std::vector<std::string> words;
            const int count = round % 20 == 0 ? 2000 + static_cast<int>(rng() % 2000) : 1 + static_cast<int>(rng() % 40);
            // Rounds without keywords shorter than three characters take the
            // search path that ignores start bytes.
            const std::size_t minChars = round % 3 ? 3 : 1;
            for (int i = 0; i < count; ++i) words.push_back(randomText(alphabet, minChars + rng() % 6));
            std::string text = randomText(alphabet, rng() % 700);
            if (round % 4 == 1) text = words[rng() % words.size()] + text + words[rng() % words.size()];
            if (round % 7 == 3) {
                // Malformed bytes: both sides see the same U+FFFD replacements.
                for (int k = 0; k < 3 && !text.empty(); ++k) text.insert(rng() % text.size(), 1, static_cast<char>(0x80 + rng() % 0x80));
            }
            std::string valid;
            utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), 0xFFFD);
            KeywordsTable t(words);
            const auto want = referenceFind(words, valid);
            ASSERT_EQ(t.Find(text), want) << "round " << round;
            if (want) EXPECT_EQ(t.Replace(text, "<>"), referenceReplace(words, valid, "<>")) << "round " << round;
            else EXPECT_EQ(t.Replace(text, "<>"), text) << "round " << round;
        }
    });
}

// Keywords that reach far past the blocks and ones of one byte together:
// a long match must move the search past its end, not into the next block.
TEST(KeywordsTable, LongKeywordsAcrossBlocks) {
    const std::string longWord(150, 'q');
    const std::vector<std::string> words = {longWord, "q", "qq" + std::string(70, 'r'), "rrr", "𝄞𝄞"};
    const std::string text = "x" + longWord + "q" + std::string(69, 'q') + "qq" + std::string(70, 'r') + "rr𝄞𝄞𝄞" + longWord;
    onEachSearchPath([&] {
        KeywordsTable t(words);
        EXPECT_EQ(t.Find(text), referenceFind(words, text));
        EXPECT_EQ(t.Replace(text, "*"), referenceReplace(words, text, "*"));
    });
}

}  // namespace

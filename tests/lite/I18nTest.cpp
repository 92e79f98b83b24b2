#include <gtest/gtest.h>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/I18n/I18nEngine.h"
#include "velmo_lite/I18n/I18nParser.h"

using namespace Tech::Velmo::I18n;
using velmo::test::LogCapture;
using Values = std::unordered_map<std::string, std::string>;

namespace {

Values parse(std::string_view text) {
    I18nParser p;
    p.Parse(text);
    return p.Values;
}

TEST(I18nParser, Format) {
    struct Case {
        const char* name;
        std::string text;
        Values values;
    };
    // Block lines are joined with line feeds. In the "#k\n\n\na\n\nb\n\n#n=1" case the two empty
    // lines before a are dropped, leaving the lines a, empty, b, empty, which join to "a\n\nb\n".
    const std::vector<Case> cases = {
        {"example",
         "#title=Hello\n#intro\nLine one\nLine two\n###\n#bye=See you {0}\n",
         {{"title", "Hello"}, {"intro", "Line one\nLine two"}, {"bye", "See you {0}"}}},
        {"key spaces kept in single-line", "# b =x", {{" b ", "x"}}},
        {"block key trimmed, lines trimmed", "#  blk  \r\n   one  \r\n\ttwo", {{"blk", "one\ntwo"}}},
        {"leading empty lines dropped, later kept", "#k\n\n\na\n\nb\n\n#n=1", {{"k", "a\n\nb\n"}, {"n", "1"}}},
        {"blank line then next entry keeps one line feed", "#k\ntext\n\n#next=x", {{"k", "text\n"}, {"next", "x"}}},
        {"final line feed is an empty last line", "#k\ntext\n", {{"k", "text\n"}}},
        {"open block keeps empty lines at the end", "#tail\nt1\n\nt2\n", {{"tail", "t1\n\nt2\n"}}},
        {"CR LF ending kept as an empty last line", "#k\r\na\r\n\r\n", {{"k", "a\n\n"}}},
        {"'#' line ends a block", "#k\na\n#b\nc", {{"k", "a"}, {"b", "c"}}},
        {"first '=' splits", "#a=b=c", {{"a", "b=c"}}},
        {"empty text", "#k=", {{"k", ""}}},
        {"comments ignored", "free text\n\n#a=1\nnot a block line\n", {{"a", "1"}}},
        {"### alone defines nothing", "###\n#a=1\n###", {{"a", "1"}}},
        {"empty block", "#k\n###", {{"k", ""}}},
        {"empty input", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.values) << c.name;
}

TEST(I18nParser, DuplicateKeyLogsAndLaterWins) {
    LogCapture cap;
    EXPECT_EQ(parse("#a=1\n  #a=2  \n#a\nthree"), (Values{{"a", "three"}}));
    // Three definitions give two reports, since the first repeats nothing; the block form counts
    // as a repeat too.
    EXPECT_EQ(cap.Count("Reperted i18n key : a"), 2u);
}

class I18nEngineTest : public ::testing::Test {
protected:
    void SetUp() override { I18nEngine::ClearAll(); }
    void TearDown() override { I18nEngine::ClearAll(); }
};

TEST_F(I18nEngineTest, LookupsAndPrefix) {
    // The prefix goes in front of the parsed keys, so this ok is stored as "ui.ok" and does not
    // collide with the plain ok parsed next.
    I18nEngine::ParseData(LanguageType::English, "#ok=OK\n#k=", std::string_view("ui."));
    I18nEngine::ParseData(LanguageType::English, "#ok=Fine\n#bye=See you {0}, {1}!");
    // Capturing starts after both parses, so the empty check below speaks for the lookups alone.
    LogCapture cap;
    EXPECT_EQ(I18nEngine::GetText(LanguageType::English, "ui.ok"), "OK");
    EXPECT_EQ(I18nEngine::GetText(LanguageType::English, "ok"), "Fine");
    EXPECT_EQ(I18nEngine::GetKeys(LanguageType::English),
              (std::vector<std::string>{"bye", "ok", "ui.k", "ui.ok"}));
    EXPECT_TRUE(cap.records.empty());

    // An empty or missing text shows its key.
    EXPECT_EQ(I18nEngine::GetText(LanguageType::English, "ui.k"), "ui.k");
    EXPECT_EQ(I18nEngine::GetText(LanguageType::English, "nope"), "nope");
    EXPECT_EQ(cap.Count("Cannot find i18n text : English ui.k"), 1u);
    EXPECT_EQ(cap.Count("Cannot find i18n text : English nope"), 1u);

    // A language without a table gives no value, unlike a missing key, which gives the key back.
    EXPECT_FALSE(I18nEngine::GetText(LanguageType::French, "ok").has_value());
    EXPECT_EQ(cap.Count("Cannot find lang : French"), 1u);
    EXPECT_FALSE(I18nEngine::GetKeys(LanguageType::French).has_value());

    // Later parses replace existing keys; Clear drops the table.
    I18nEngine::ParseData(LanguageType::English, "#ok=Again");
    EXPECT_EQ(I18nEngine::GetText(LanguageType::English, "ok"), "Again");
    I18nEngine::Clear(LanguageType::English);
    EXPECT_EQ(I18nEngine::GetTable(LanguageType::English), nullptr);
}

TEST_F(I18nEngineTest, Parameters) {
    // In brace, "{{" and "}}" stand for single braces around "{0}", so x gives "{x}". In pad,
    // width 4 aligns right and -4 aligns left. The unclosed brace in bad does not stop the parse;
    // it throws once the text is formatted.
    I18nEngine::ParseData(LanguageType::Chinese, "#bye=See you {0}, {1}!\n#brace={{{0}}}\n#pad=[{0,4}|{0,-4}]\n#bad=x{");
    const std::vector<std::string> p{"Ann", "Bo"};
    EXPECT_EQ(I18nEngine::GetText(LanguageType::Chinese, "bye", p), "See you Ann, Bo!");
    EXPECT_EQ(I18nEngine::GetTextWith(LanguageType::Chinese, "bye", 7, true), "See you 7, True!");
    EXPECT_EQ(I18nEngine::GetTextWith(LanguageType::Chinese, "brace", "x"), "{x}");
    EXPECT_EQ(I18nEngine::GetTextWith(LanguageType::Chinese, "pad", "ab"), "[  ab|ab  ]");
    // A missing key is still formatted (it is the text); an absent language stays absent.
    EXPECT_EQ(I18nEngine::GetTextWith(LanguageType::Chinese, "no{0}", 1), "no1");
    EXPECT_FALSE(I18nEngine::GetTextWith(LanguageType::Korean, "bye", 1).has_value());

    // The span holds just the first value, so "{1}" fails for its index while the others fail for
    // their syntax.
    for (const char* bad : {"x{", "x}", "{a}", "{0", "{1}", "{0,}", "{0:x{}"}) {
        EXPECT_THROW(I18nEngine::Format(bad, std::span<const std::string>(p.data(), 1)), I18nFormatException)
            << bad;
    }
    EXPECT_THROW(I18nEngine::GetText(LanguageType::Chinese, "bad", p), I18nFormatException);
    EXPECT_EQ(I18nEngine::Format("{0:N2}", p), "Ann");
}

TEST_F(I18nEngineTest, LanguageCodes) {
    EXPECT_EQ(I18nEngine::LangToSimpleName(LanguageType::French), "fr");
    EXPECT_EQ(I18nEngine::LangToSimpleName(LanguageType::Italian), "il");
    EXPECT_EQ(I18nEngine::LangToSimpleName(LanguageType::MaxValue), "");
    // The two directions are not inverses: French gives "fr", but "fr" does not lead back to
    // French.
    EXPECT_EQ(I18nEngine::SimpleNameToLang("fr"), LanguageType::Unknown);
    EXPECT_EQ(I18nEngine::SimpleNameToLang("tw"), LanguageType::ChineseTraditional);
    EXPECT_EQ(I18nEngine::SimpleNameToLang("kr"), LanguageType::Korean);
    EXPECT_EQ(I18nEngine::SimpleNameToLangMap().size(), 5u);
}

// What --lang accepts: every code and every name, either case; nothing else.
TEST_F(I18nEngineTest, ParsesLanguageCodesAndNames) {
    const std::vector<std::pair<std::string, std::optional<LanguageType>>> cases = {
        {"fr", LanguageType::French},     {"French", LanguageType::French},  {"FRENCH", LanguageType::French},
        {"en", LanguageType::English},    {"il", LanguageType::Italian},     {"ChineseTraditional", LanguageType::ChineseTraditional},
        {"tw", LanguageType::ChineseTraditional}, {"", std::nullopt},        {"un", std::nullopt},
        {"Unknown", std::nullopt},        {"MaxValue", std::nullopt},        {"fre", std::nullopt},
        {"f", std::nullopt},              {"en ", std::nullopt},
    };
    for (const auto& [text, lang] : cases) EXPECT_EQ(I18nEngine::ParseLanguage(text), lang) << '"' << text << '"';
}

// The run's language picks the table; a language without one is reported
// once, however often it is looked up, and again after Clear.
TEST_F(I18nEngineTest, RunLanguageAndMissingLanguageReportedOnce) {
    I18nEngine::ParseData(LanguageType::English, "#hi=Hello");
    I18nEngine::ParseData(LanguageType::French, "#hi=Bonjour");
    EXPECT_EQ(I18nEngine::Language(), LanguageType::English);
    EXPECT_EQ(I18nEngine::GetText("hi"), "Hello");
    I18nEngine::SetLanguage(LanguageType::French);
    EXPECT_EQ(I18nEngine::GetText("hi"), "Bonjour");

    LogCapture cap;
    I18nEngine::SetLanguage(LanguageType::German);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(I18nEngine::GetText("hi").has_value());
    EXPECT_FALSE(I18nEngine::GetText(LanguageType::Korean, "hi").has_value());
    EXPECT_FALSE(I18nEngine::GetText(LanguageType::Korean, "hi").has_value());
    EXPECT_EQ(cap.Count("Cannot find lang : German"), 1u);
    EXPECT_EQ(cap.Count("Cannot find lang : Korean"), 1u);
    EXPECT_EQ(cap.Count("Cannot find lang"), 2u);

    I18nEngine::Clear(LanguageType::German);
    EXPECT_FALSE(I18nEngine::GetText("hi").has_value());
    EXPECT_EQ(cap.Count("Cannot find lang : German"), 2u);
    I18nEngine::SetLanguage(LanguageType::English);
}

}  // namespace

/*
 * Pins the exact results of the LangUtils helpers: identifier and case conversion, Unicode
 * escapes, number encodings, hex dumps, and property access by name. Most checks compare a
 * returned value with a literal. Where a helper reports trouble through the log, the test first
 * creates a LogCapture and then reads its records, which pile up through the test, so the later
 * indexes go on from the earlier ones. Hero and Npc are described to Boost so that their members
 * can be found by name.
 */
#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include "LogCapture.h"
#include "velmo_lite/Utils/LangUtils.h"

using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::LogConst;
using Tech::Velmo::Logger::VelmoLogType;
using Tech::Velmo::Utils::LangUtils;

namespace langtest {
// The defaults are part of the expectations: "hero" must come back from GetProp, and must survive
// a copy that ignores Name.
struct Hero {
    int Level = 1;
    std::string Name = "hero";
    float Speed = 1.5f;
};
// The empty parentheses mean no base classes. The macro has to stand in the namespace of the
// struct, and a member left out of the list could not be found by name.
BOOST_DESCRIBE_STRUCT(Hero, (), (Level, Name, Speed))

struct Npc {
    std::string Level = "x";  // same name, other type: the copy fails
    std::string Name;
    float Speed = 0;
};
BOOST_DESCRIBE_STRUCT(Npc, (), (Level, Name, Speed))
}  // namespace langtest

TEST(LangUtilsTest, IdentifierForms) {
    EXPECT_EQ(LangUtils::ChangeWithVariableOrder("1a-b"), "_1a_b");
    EXPECT_EQ(LangUtils::ChangeWithVariableOrder("a:b?c.d"), "a_b_c_d");
    EXPECT_EQ(LangUtils::ChangeWithVariableOrder(""), "");
    EXPECT_TRUE(LangUtils::checkWithVariableOrder("ab_c"));
    EXPECT_FALSE(LangUtils::checkWithVariableOrder("a.b"));
    // A leading digit gets an underscore in front, the space becomes one, and the three UTF-8
    // bytes at the end are a single character, so they give one underscore, not three.
    EXPECT_EQ(LangUtils::toVarFormat("9a b\xE4\xB8\xAD"), "_9a_b_");
    EXPECT_EQ(LangUtils::toVarFormat("x\xF0\x9F\x98\x80"), "x__");  // one per UTF-16 unit
    EXPECT_EQ(LangUtils::ToCamelCase("foo_bar"), "FooBar");
    EXPECT_EQ(LangUtils::ToCamelCase("foo_bar", false), "fooBar");
    EXPECT_EQ(LangUtils::ToCStyleCase("FooBar"), "foo_bar");
    // No underscore goes inside a run of capitals, not even before its last one, so "Def" is not
    // split off. The next two cases show that a step from lower to upper case adds one, and that
    // an existing underscore is not doubled.
    EXPECT_EQ(LangUtils::ToCStyleCase("ABCDef"), "abcdef");
    EXPECT_EQ(LangUtils::ToCStyleCase("fooBAR"), "foo_bar");
    EXPECT_EQ(LangUtils::ToCStyleCase("foo_Bar"), "foo_bar");
}

TEST(LangUtilsTest, UnicodeEscapes) {
    EXPECT_EQ(LangUtils::unicodeToChs("a\\u0041b"), "aAb");
    EXPECT_EQ(LangUtils::unicodeToChs("\\u4e2d"), "\xE4\xB8\xAD");
    EXPECT_EQ(LangUtils::unicodeToChs("a\\uzzzzb"), "a\\uzzzzb");
    EXPECT_EQ(LangUtils::unicodeToChs("\\u004"), "\\u004");  // too short
    EXPECT_EQ(LangUtils::unicodeToChs("\\ud83d\\ude00"), "\xF0\x9F\x98\x80");  // a pair joins up
    EXPECT_EQ(LangUtils::unicodeToChs(""), "");
}

TEST(LangUtilsTest, Base64Numbers) {
    // The second argument is a minimum width, filled with "0" on the left. It does not cut: 4095 =
    // 63 * 64 + 63 still gives two digits below with width 1.
    EXPECT_EQ(LangUtils::To64Num(0, 3), "000");
    EXPECT_EQ(LangUtils::To64Num(64), "10");
    EXPECT_EQ(LangUtils::To64Num(63), "~");
    EXPECT_EQ(LangUtils::To64Num(36), "_");
    EXPECT_EQ(LangUtils::To64Num(64 * 64 - 1, 1), "~~");
    EXPECT_THROW(LangUtils::To64Num(-1), std::invalid_argument);
}

TEST(LangUtilsTest, Letters) {
    velmo::test::LogCapture capture;
    // The default mask drops Debug, and the record for NumToLetter(0) is a Debug one.
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    // The digits run from A = 1 to Z = 26 with no zero: 702 = 26 * 26 + 26 is "ZZ", and 703 = 676
    // + 26 + 1 is "AAA".
    const std::pair<int, const char*> cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"},
                                                 {321272406, "ZZZZZZ"}};
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(LangUtils::NumToLetter(n), text);
        EXPECT_EQ(LangUtils::LetterToNum(text), n);
    }
    EXPECT_EQ(LangUtils::LetterToNum("aa"), 27);
    EXPECT_TRUE(capture.records.empty());

    EXPECT_EQ(LangUtils::NumToLetter(0), "");
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].type, VelmoLogType::Debug);
    EXPECT_EQ(capture.records[0].msg, "Bad number to letter : 0");

    // 0 can stand for failure because the smallest valid text, "A", is already 1.
    EXPECT_EQ(LangUtils::LetterToNum("a1"), 0);
    EXPECT_EQ(LangUtils::LetterToNum(""), 0);
    ASSERT_EQ(capture.records.size(), 3u);
    EXPECT_EQ(capture.records[1].type, VelmoLogType::Error);
    EXPECT_EQ(capture.records[1].msg, "Bad letter to number : a1");
    EXPECT_EQ(capture.records[2].msg, "Bad letter to number : ");
}

TEST(LangUtilsTest, IntListsAndHex) {
    const std::vector<std::int32_t> ints{1, -2, 30};
    EXPECT_EQ(LangUtils::IntsToString(ints), "1,-2,30");
    EXPECT_EQ(LangUtils::StringToInts(std::string_view("1,-2,30")), ints);
    // An absent string gives an absent list, while malformed text throws, as the two lines below
    // show.
    EXPECT_FALSE(LangUtils::StringToInts(std::optional<std::string>()).has_value());
    EXPECT_THROW(LangUtils::StringToInts(std::string_view("1,,2")), std::invalid_argument);
    EXPECT_THROW(LangUtils::StringToInts(std::string_view("1,x")), std::invalid_argument);

    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(LangUtils::ToHexStr(bytes), "00AB7F");
    // The bytes come out lowest first, so 0x12345678 reads 78 56 34 12.
    EXPECT_EQ(LangUtils::ToHexStr(std::int32_t{0x12345678}), "78563412");
    EXPECT_EQ(LangUtils::ToHexStr(std::uint32_t{0xFFFFFFFE}), "FEFFFFFF");
}

TEST(LangUtilsTest, DumpData) {
    std::vector<std::uint8_t> ten(10);
    for (int i = 0; i < 10; ++i) ten[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // A byte is followed by one space, with one more after the fourth and two more after the
    // eighth, which also explains the space at the end.
    EXPECT_EQ(LangUtils::DumpData(ten), "[0]   00 01 02 03  04 05 06 07   08 09 ");
    std::vector<std::uint8_t> many(33, 0xFF);
    const std::string dump = LangUtils::DumpData(many, "|", "> ");
    // The searched text is 13 characters long, so this offset means that it ends the dump: of 33
    // bytes, only one is left for the row at 32.
    EXPECT_EQ(dump.rfind("|> [32]   FF "), dump.size() - 13);
    EXPECT_EQ(dump.rfind("> [0]   FF", 0), 0u);
}

TEST(LangUtilsTest, PropertiesByName) {
    velmo::test::LogCapture capture;
    langtest::Hero hero;
    LangUtils::SetProp(&hero, "Level", std::any(7));
    EXPECT_EQ(hero.Level, 7);
    EXPECT_EQ(std::any_cast<std::string>(LangUtils::GetProp(&hero, "Name")), "hero");
    // A value of the wrong type throws to the caller, whereas an unknown name is only logged.
    EXPECT_THROW(LangUtils::SetProp(&hero, "Level", std::any(std::string("x"))), std::invalid_argument);

    LangUtils::SetProp(&hero, "Missing", std::any(1));
    EXPECT_FALSE(LangUtils::GetProp(&hero, "Missing").has_value());
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].type, VelmoLogType::Info);
    EXPECT_EQ(capture.records[0].msg, "Cannot find property : Missing with langtest.Hero");

    LangUtils::SetProp(static_cast<langtest::Hero*>(nullptr), "Level", std::any(1));
    EXPECT_FALSE(LangUtils::GetProp(static_cast<const langtest::Hero*>(nullptr), "Level").has_value());
    EXPECT_EQ(capture.Count("Object is null"), 2u);
}

TEST(LangUtilsTest, CopyPropsSkipsIgnoredAndGoesOnAfterAFailure) {
    velmo::test::LogCapture capture;
    langtest::Hero a{9, "nine", 3.f};
    langtest::Hero b;
    LangUtils::CopyProps(&a, &b, {std::string("Name")});
    EXPECT_EQ(b.Level, 9);
    EXPECT_EQ(b.Name, "hero");
    EXPECT_EQ(b.Speed, 3.f);

    langtest::Npc npc;
    // Level is an int here and a string there, so its copy fails and is logged, yet Name and Speed
    // still arrive.
    LangUtils::CopyProps(&a, &npc);
    EXPECT_EQ(npc.Level, "x");
    EXPECT_EQ(npc.Name, "nine");
    EXPECT_EQ(npc.Speed, 3.f);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].type, VelmoLogType::Error);
    EXPECT_EQ(capture.records[0].msg.rfind("Copy property error, src=langtest.Hero.Level, dst=langtest.Npc.Level, error=\"", 0), 0u);
    EXPECT_TRUE(capture.records[0].ex);

    LangUtils::CopyProps(static_cast<const langtest::Hero*>(nullptr), &b);  // nothing, no log
    EXPECT_EQ(capture.records.size(), 1u);
}

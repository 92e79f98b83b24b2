/*
 * Tests the typed property layer that sits on a text source. Setters turn a value into text and
 * pass it to the source as a create or an update; getters parse the stored text back. The
 * recording source shows which writes went through, and tests also create raw text in it directly
 * to feed the getters input that no setter would produce. Text that is missing or empty reads as
 * zero without a log, while text that cannot be converted reads as zero with one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lite/LogCapture.h"
#include "tests/lite/PersistTestSource.h"
#include "velmo_lite/Persist/PropsArchive.h"

using Tech::Velmo::Persist::PropsArchive;
using Tech::Velmo::Utils::Decimal;
using velmo::test::LogCapture;
using velmo::test::RecordingTextSource;
using Strings = std::vector<std::string>;

namespace {

// Members are built in declaration order, so src must stay above props, which takes it in its
// initializer.
struct PersistProps : ::testing::Test {
    std::shared_ptr<RecordingTextSource> src = std::make_shared<RecordingTextSource>();
    PropsArchive props{src};
};

TEST_F(PersistProps, SettingTheSameTextTwiceWritesOnce) {
    props.SetInt("n", 5);
    props.SetInt("n", 5);
    props.SetInt("n", 6);
    props.SetString("s", "x");
    props.SetString("s", "x");
    // The repeated 5 and x match the stored text and cause no write. The first write of an id is a
    // create, and a changed text is an update.
    EXPECT_EQ(src->calls, (Strings{"create n=5", "update n=6", "create s=x"}));
}

TEST_F(PersistProps, TextFormsOfEverySetter) {
    props.SetInt("i", -42);
    // The lowest 64-bit value has no positive counterpart, so formatting that negates first would
    // overflow.
    props.SetLong("l", std::numeric_limits<std::int64_t>::min());
    // The float prints as the shortest text that reads back the same, not as its widened double
    // value 0.10000000149.
    props.SetFloat("f", 0.1f);
    props.SetDouble("d", 0.1);
    props.SetBool("t", true);
    props.SetBool("u", false);
    // The trailing zero is part of the decimal's scale and must survive.
    props.SetDecimal("m", Decimal::Parse("-1.50"));
    props.SetByte("y", 255);
    // One UTF-16 unit becomes two UTF-8 bytes in the stored text, C3 A9.
    props.SetChar("c", u'\u00e9');
    EXPECT_EQ(src->Get("i"), "-42");
    EXPECT_EQ(src->Get("l"), "-9223372036854775808");
    EXPECT_EQ(src->Get("f"), "0.1");
    EXPECT_EQ(src->Get("d"), "0.1");
    EXPECT_EQ(src->Get("t"), "True");
    EXPECT_EQ(src->Get("u"), "False");
    EXPECT_EQ(src->Get("m"), "-1.50");
    EXPECT_EQ(src->Get("y"), "255");
    EXPECT_EQ(src->Get("c"), "\xc3\xa9");
}

TEST_F(PersistProps, EveryTypeRoundTrips) {
    // Covers the largest magnitude, the smallest normal and a subnormal value. 16777217 is 2^24 +
    // 1, which a float cannot hold, so the literal is already rounded to 16777216.
    const float floats[] = {0.1f,
                            -3.4028235e38f,
                            1.17549435e-38f,
                            1e-45f,
                            16777217.0f,
                            -0.0f,
                            std::numeric_limits<float>::infinity()};
    for (float f : floats) {
        props.SetFloat("f", f);
        EXPECT_EQ(props.GetFloat("f"), f) << *src->Get("f");
        // Negative zero compares equal to zero, so the check above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(props.GetFloat("f")), std::signbit(f));
    }
    const double doubles[] = {0.1, 1e308, 5e-324, 123456789.123456789, -2.5};
    for (double d : doubles) {
        props.SetDouble("d", d);
        EXPECT_EQ(props.GetDouble("d"), d) << *src->Get("d");
    }
    // NaN is not equal even to itself, so it cannot be part of the list above.
    props.SetDouble("nan", std::nan(""));
    EXPECT_TRUE(std::isnan(props.GetDouble("nan")));
    props.SetInt("i", std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(props.GetInt("i"), std::numeric_limits<std::int32_t>::min());
    props.SetLong("l", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(props.GetLong("l"), std::numeric_limits<std::int64_t>::max());
    // The largest decimal value, 2^96 - 1. It is compared as text, so every digit counts.
    props.SetDecimal("m", Decimal::Parse("79228162514264337593543950335"));
    EXPECT_EQ(props.GetDecimal("m").ToString(), "79228162514264337593543950335");
    props.SetByte("y", 7);
    EXPECT_EQ(props.GetByte("y"), 7);
    props.SetChar("c", u'Z');
    EXPECT_EQ(props.GetChar("c"), u'Z');
    props.SetBool("b", true);
    EXPECT_TRUE(props.GetBool("b"));
}

TEST_F(PersistProps, ReadersAcceptSpacesSignsAndAnyCaseForBooleans) {
    struct {
        const char* text;
        bool value;
    } bools[] = {{"true", true}, {" TRUE ", true}, {"True", true}, {"fAlSe", false}, {"\tfalse\n", false}};
    for (const auto& b : bools) {
        // Goes to the source directly to store text the setter would never write; each round
        // replaces the one before.
        src->Create("b", b.text);
        EXPECT_EQ(props.GetBool("b"), b.value) << b.text;
    }
    src->Create("i", " +17 ");
    EXPECT_EQ(props.GetInt("i"), 17);
    src->Create("i", "-0");
    EXPECT_EQ(props.GetInt("i"), 0);
    src->Create("f", " -1.5e3 ");
    EXPECT_EQ(props.GetFloat("f"), -1500.0f);
    src->Create("f", "1E+20");
    EXPECT_EQ(props.GetFloat("f"), 1e20f);
    src->Create("f", "Infinity");
    EXPECT_TRUE(std::isinf(props.GetFloat("f")));
}

TEST_F(PersistProps, MissingAndEmptyGiveZeroSilently) {
    // Nothing stored under an id is a normal state, so the test ends by requiring that no record
    // was logged.
    LogCapture log;
    src->Create("empty", "");
    EXPECT_EQ(props.GetInt("missing"), 0);
    EXPECT_EQ(props.GetInt("empty"), 0);
    EXPECT_EQ(props.GetDouble("missing"), 0.0);
    EXPECT_FALSE(props.GetBool("empty"));
    EXPECT_EQ(props.GetChar("missing"), u'\0');
    EXPECT_TRUE(props.GetDecimal("missing").IsZero());
    EXPECT_FALSE(props.GetString("missing").has_value());
    EXPECT_TRUE(log.records.empty());
}

TEST_F(PersistProps, UnconvertibleTextGivesZeroWithTheLog) {
    // Each case pairs a text with the getter that must reject it. Some are malformed and others
    // just out of range: 2147483648 is one above the 32-bit maximum, and 256 is one above a
    // byte's.
    struct Case {
        const char* text;
        std::function<bool(PropsArchive&)> isZero;
    } cases[] = {
        {"x", [](PropsArchive& p) { return p.GetInt("v") == 0; }},
        {"2147483648", [](PropsArchive& p) { return p.GetInt("v") == 0; }},
        {"1.5", [](PropsArchive& p) { return p.GetLong("v") == 0; }},
        {"256", [](PropsArchive& p) { return p.GetByte("v") == 0; }},
        {"-1", [](PropsArchive& p) { return p.GetByte("v") == 0; }},
        {"ab", [](PropsArchive& p) { return p.GetChar("v") == u'\0'; }},
        {"yes", [](PropsArchive& p) { return !p.GetBool("v"); }},
        {"1,5", [](PropsArchive& p) { return p.GetDouble("v") == 0.0; }},
        {"--1", [](PropsArchive& p) { return p.GetFloat("v") == 0.0f; }},
        {"1e5", [](PropsArchive& p) { return p.GetDecimal("v").IsZero(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each case keeps the record count at exactly one.
        LogCapture log;
        src->Create("v", c.text);
        EXPECT_TRUE(c.isZero(props));
        ASSERT_EQ(log.records.size(), 1u);
        // Checks the message up to the target type's name, which differs by getter.
        EXPECT_TRUE(log.records[0].msg.starts_with(std::string("Cannot convert property v from \"") + c.text +
                                                   "\" to "))
            << log.records[0].msg;
        // The conversion error travels with the record.
        EXPECT_TRUE(log.records[0].ex);
    }
}

TEST_F(PersistProps, AbsentStringStoresEmptyAndDeleteOnlyWhenPresent) {
    props.SetString("s", std::nullopt);
    EXPECT_EQ(props.GetString("s"), "");
    props.SetString("s", std::nullopt);  // not equal to a text: written again as empty
    props.Delete("s");
    props.Delete("s");
    // The first absent value creates an empty text and the second updates it. Only the first
    // Delete finds the id, so a single delete reaches the source.
    EXPECT_EQ(src->calls, (Strings{"create s=", "update s=", "delete s"}));
    EXPECT_FALSE(props.Has("s"));
}

TEST_F(PersistProps, EmptyIdFailureReachesTheCaller) {
    // A refused id is a caller's error, so it is thrown on to the caller instead of being logged
    // like bad text.
    EXPECT_THROW(props.SetInt("", 1), std::invalid_argument);
}

}  // namespace

// GUID text forms and the archive key layout. Expected keys come from
// Python's uuid module (UUID(text).bytes_le), an independent implementation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Utils/ArchiveUtils.h"

using Tech::Velmo::Utils::ArchiveUtils;

namespace {

// Two lowercase digits for each byte, in memory order, so the result compares directly with
// bytesLe.
std::string hex(const std::vector<std::uint8_t>& b) {
    std::string s;
    for (auto c : b) s += fmt::format("{:02x}", c);
    return s;
}

struct GuidCase {
    const char* text;
    const char* bytesLe;
};

// The first three groups are stored little-endian and the last eight bytes as written: 6F9619FF
// becomes ff19966f, 8B86 becomes 868b, D011 becomes 11d0, and B42D onwards keeps its order.
// Hyphens, a matching pair of brackets, letter case and surrounding white space do not affect the
// key.
const GuidCase kForms[] = {
    {"00112233-4455-6677-8899-aabbccddeeff", "33221100554477668899aabbccddeeff"},
    {"00112233445566778899AABBCCDDEEFF", "33221100554477668899aabbccddeeff"},
    {"{00112233-4455-6677-8899-AaBbCcDdEeFf}", "33221100554477668899aabbccddeeff"},
    {"(00112233-4455-6677-8899-aabbccddeeff)", "33221100554477668899aabbccddeeff"},
    {"{00112233445566778899aabbccddeeff}", "33221100554477668899aabbccddeeff"},
    {"  00112233-4455-6677-8899-aabbccddeeff\n", "33221100554477668899aabbccddeeff"},
    {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "ff19966f868b11d0b42d00c04fc964ff"},
    {"{c9a646d3-9c61-4cb7-bfcd-ee2522c8f633}", "d346a6c9619cb74cbfcdee2522c8f633"},
    {"ffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffff"},
};

TEST(ArchiveGuid, AcceptedFormsGiveTheGuidByteLayout) {
    for (const auto& c : kForms) {
        // Names the failing form in the output, since the rows share the same assertions.
        SCOPED_TRACE(c.text);
        const auto key = ArchiveUtils::GuidToKey(c.text);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(hex(*key), c.bytesLe);
    }
}

TEST(ArchiveGuid, UpperAndLowerCaseGiveTheSameKey) {
    EXPECT_EQ(ArchiveUtils::GuidToKey("C9A646D3-9C61-4CB7-BFCD-EE2522C8F633"),
              ArchiveUtils::GuidToKey("c9a646d3-9c61-4cb7-bfcd-ee2522c8f633"));
}

TEST(ArchiveGuid, TextFormRoundTrips) {
    // Brackets and capitals are not kept: the text form that comes out is lowercase with hyphens
    // and no brackets.
    const auto g = ArchiveUtils::ParseGuid("{C9A646D3-9C61-4CB7-BFCD-EE2522C8F633}");
    EXPECT_EQ(ArchiveUtils::GuidToString(g), "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633");
}

TEST(ArchiveGuid, BadTextIsRefusedAndLogged) {
    // Each entry breaks one form rule. A text of blanks belongs here, unlike the empty text, which
    // has its own test below.
    const char* bad[] = {
        "not-a-guid",
        "00112233-4455-6677-8899-aabbccddeef",     // 31 digits
        "00112233-4455-6677-8899-aabbccddeeff0",   // 33
        "0011223-34455-6677-8899-aabbccddeeff",    // hyphen misplaced
        "00112233_4455_6677_8899_aabbccddeeff",    // wrong separator
        "{00112233-4455-6677-8899-aabbccddeeff)",  // mismatched brackets
        "{00112233-4455-6677-8899-aabbccddeeff",   // unclosed
        "0011223g445566778899aabbccddeeff",        // not hex
        "0x112233445566778899aabbccddeeff",
        "{}",
        "   ",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A new capture for each text makes the count of exactly one record apply to that text
        // alone.
        velmo::test::LogCapture log;
        EXPECT_FALSE(ArchiveUtils::GuidToKey(text).has_value());
        ASSERT_EQ(log.records.size(), 1u);
        // The message quotes the input as it was passed, before any trimming, so the blank entry
        // must appear with its three spaces.
        EXPECT_TRUE(log.records[0].msg.starts_with(std::string("Parse ucid to guid error. ucid=") + text +
                                                   ", error="))
            << log.records[0].msg;
        // The parse error must travel with the record as well as in its text.
        EXPECT_TRUE(log.records[0].ex);
    }
}

// An empty ucid means that none was given, so the key is absent and nothing is logged; callers
// can't tell this from bad text by the return value.
TEST(ArchiveGuid, EmptyTextIsAbsentWithoutLog) {
    velmo::test::LogCapture log;
    EXPECT_FALSE(ArchiveUtils::GuidToKey("").has_value());
    EXPECT_TRUE(log.records.empty());
}

}  // namespace

/*
 * Checks the byte codec, the key scrambling, the checksums and the byte mask tables of DataUtils,
 * mostly against literal bytes. Writers append to a byte array or stream and return the number of
 * bytes added. Readers share a position that moves forward on success and becomes -1 on failure,
 * so reads must follow the order of the writes. Scrambling is XOR with repeating keys, so the same
 * keys undo it. Failures are reported through return values and the log, which LogCapture
 * collects.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Utils/DataUtils.h"

using namespace Tech::Velmo::Utils;
using Tech::Velmo::Data::NewByteBuffer;
using velmo::test::LogCapture;

namespace {

// Copies the characters without a terminating zero, so digests and key streams cover just the
// visible text.
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(DataUtilsCodec, NumberLayoutsInBothOrders) {
    struct Case {
        // Wrapping the call lets one table hold different value types, since the literal's type
        // inside each lambda selects the Write overload.
        std::function<int(Bytes&, bool)> write;
        Bytes be;
    };
    // Expected bytes are listed in big-endian order. For example, 1.5f has the bits 3FC00000, and
    // -2 is FFFFFFFE in two's complement.
    const std::vector<Case> cases = {
        {[](Bytes& d, bool le) { return DataUtils::Write(d, std::int32_t{1}, le); }, {0, 0, 0, 1}},
        {[](Bytes& d, bool le) { return DataUtils::Write(d, std::int32_t{-2}, le); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {[](Bytes& d, bool le) { return DataUtils::Write(d, std::uint32_t{0xA1B2C3D4}, le); },
         {0xA1, 0xB2, 0xC3, 0xD4}},
        {[](Bytes& d, bool le) { return DataUtils::Write(d, std::int64_t{0x0102030405060708}, le); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {[](Bytes& d, bool le) { return DataUtils::Write(d, 1.5f, le); }, {0x3F, 0xC0, 0, 0}},
        {[](Bytes& d, bool le) { return DataUtils::Write(d, -1.5, le); }, {0xBF, 0xF8, 0, 0, 0, 0, 0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Bytes be, le;
        EXPECT_EQ(cases[i].write(be, false), static_cast<int>(cases[i].be.size()));
        EXPECT_EQ(cases[i].write(le, true), static_cast<int>(cases[i].be.size()));
        EXPECT_EQ(be, cases[i].be) << i;
        // The little-endian form is the exact reverse of the big-endian one, so the table needs
        // one layout per value.
        EXPECT_EQ(le, Bytes(cases[i].be.rbegin(), cases[i].be.rend())) << i;
    }
}

// The reads below repeat the order and the byte order of the writes. The data holds no type marks,
// so a mismatch would decode the wrong bytes without notice.
TEST(DataUtilsCodec, RoundTripEveryTypeThroughStream) {
    for (const bool le : {false, true}) {
        NewByteBuffer s;
        int n = 0;
        n += DataUtils::Write(s, std::int32_t{-123456}, le);
        n += DataUtils::Write(s, std::uint32_t{4000000000u}, le);
        n += DataUtils::Write(s, std::int64_t{-9000000000000LL}, le);
        n += DataUtils::Write(s, 3.25, le);
        n += DataUtils::Write(s, -0.5f, le);
        n += DataUtils::Write(s, std::uint8_t{200});
        n += DataUtils::Write(s, true);
        n += DataUtils::Write(s, false);
        const Bytes raw{9, 8, 7};
        n += DataUtils::Write(s, &raw);
        n += DataUtils::Write(s, "h\xC3\xA9llo");
        // The last two terms are the string: a four-byte length, then six UTF-8 bytes, as the
        // accented letter takes two. The byte array adds just its three bytes.
        EXPECT_EQ(n, 4 + 4 + 8 + 8 + 4 + 1 + 1 + 1 + 3 + 4 + 6);
        const Bytes data = s.ToArray();
        std::int32_t pos = 0;
        EXPECT_EQ(DataUtils::ReadInt32(data, pos, le), -123456);
        EXPECT_EQ(DataUtils::ReadUInt32(data, pos, le), 4000000000u);
        EXPECT_EQ(DataUtils::ReadInt64(data, pos, le), -9000000000000LL);
        EXPECT_EQ(DataUtils::ReadDouble(data, pos, le), 3.25);
        EXPECT_EQ(DataUtils::ReadSingle(data, pos, le), -0.5f);
        EXPECT_EQ(DataUtils::ReadByte(data, pos), 200);
        EXPECT_TRUE(DataUtils::ReadBoolean(data, pos));
        EXPECT_FALSE(DataUtils::ReadBoolean(data, pos));
        // A byte array is written without a length, so the reader has to know the 3 from
        // elsewhere.
        EXPECT_EQ(DataUtils::ReadBytes(data, 3, pos), raw);
        EXPECT_EQ(DataUtils::ReadString(data, pos), "h\xC3\xA9llo");
        // Landing exactly on the end proves that the readers consumed as many bytes as the writers
        // produced.
        EXPECT_EQ(pos, static_cast<std::int32_t>(data.size()));
    }
}

TEST(DataUtilsCodec, StringForm) {
    Bytes d;
    EXPECT_EQ(DataUtils::Write(d, ""), 4);
    // A null string is written like an empty one, as a zero length. The difference is lost, and
    // both read back as an empty string.
    EXPECT_EQ(DataUtils::Write(d, static_cast<const char*>(nullptr)), 4);
    EXPECT_EQ(DataUtils::Write(d, std::string("\xC3\xA9")), 6);
    // Without a byte order argument the length is big-endian: 0, 0, 0, 2 precedes the two bytes of
    // the letter. The length counts bytes, not characters.
    EXPECT_EQ(d, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0xA9}));
    std::int32_t pos = 0;
    EXPECT_EQ(DataUtils::ReadString(d, pos), std::optional<std::string>(""));
    EXPECT_EQ(pos, 4);
    // Byte arrays: absent or empty write nothing.
    Bytes e;
    EXPECT_EQ(DataUtils::Write(e, static_cast<const Bytes*>(nullptr)), 0);
    EXPECT_EQ(DataUtils::Write(e, Bytes{}), 0);
    EXPECT_TRUE(e.empty());
}

TEST(DataUtilsCodec, ReadFailuresLogAndPoisonPosition) {
    LogCapture cap;
    const Bytes three{1, 2, 3};
    std::int32_t pos = 0;
    // A failed read returns zero or no value and sets the position to -1. Later reads then fail as
    // well, so a caller can do several reads in a row and check the position once at the end.
    EXPECT_EQ(DataUtils::ReadInt32(three, pos), 0);
    EXPECT_EQ(pos, -1);
    EXPECT_FALSE(DataUtils::ReadString(three, pos).has_value());
    // ReadString accounts for two of the three records: its inner read of the length fails and
    // logs, then it logs its own error.
    ASSERT_EQ(cap.records.size(), 3u);
    EXPECT_EQ(cap.records[0].msg, "Read int error : 0");
    EXPECT_EQ(cap.records[1].msg, "Read int error : -1");
    EXPECT_EQ(cap.records[2].msg, "Read string error : -1");

    struct Case {
        std::function<void(const Bytes&, std::int32_t&)> read;
        Bytes data;
        std::int32_t pos;
        std::string msg;
    };
    // Messages give the position at which the failing step began. In the two string cases the
    // length itself was read, so the position is already 4 and just one record appears. There the
    // length is -1, or 2 with one byte left.
    const std::vector<Case> cases = {
        {[](const Bytes& d, std::int32_t& p) { EXPECT_EQ(DataUtils::ReadByte(d, p), 0); }, {}, 0,
         "Read byte error : 0"},
        {[](const Bytes& d, std::int32_t& p) { EXPECT_FALSE(DataUtils::ReadBoolean(d, p)); }, {1}, 1,
         "Read bool error : 1"},
        {[](const Bytes& d, std::int32_t& p) { DataUtils::ReadUInt32(d, p); }, {1, 2, 3, 4}, -3,
         "Read uint error : -3"},
        {[](const Bytes& d, std::int32_t& p) { DataUtils::ReadInt64(d, p); }, Bytes(8), 1, "Read long error : 1"},
        {[](const Bytes& d, std::int32_t& p) { DataUtils::ReadSingle(d, p); }, Bytes(3), 0, "Read float error : 0"},
        {[](const Bytes& d, std::int32_t& p) { DataUtils::ReadDouble(d, p); }, Bytes(7), 0, "Read double error : 0"},
        {[](const Bytes& d, std::int32_t& p) { EXPECT_FALSE(DataUtils::ReadBytes(d, -1, p)); }, Bytes(4), 0,
         "Read bytes error, data=Bytes[4], length=-1, pos=0"},
        {[](const Bytes& d, std::int32_t& p) { EXPECT_FALSE(DataUtils::ReadBytes(d, 3, p)); }, Bytes(4), 2,
         "Read bytes error, data=Bytes[4], length=3, pos=2"},
        // Negative and too-long counts.
        {[](const Bytes& d, std::int32_t& p) { EXPECT_FALSE(DataUtils::ReadString(d, p)); },
         {0xFF, 0xFF, 0xFF, 0xFF}, 0, "Read string error : 4"},
        {[](const Bytes& d, std::int32_t& p) { EXPECT_FALSE(DataUtils::ReadString(d, p)); }, {0, 0, 0, 2, 'a'}, 0,
         "Read string error : 4"},
    };
    for (const auto& c : cases) {
        // One capture serves the whole test, so old records must go before the next case is
        // counted.
        cap.records.clear();
        std::int32_t p = c.pos;
        c.read(c.data, p);
        EXPECT_EQ(p, -1) << c.msg;
        ASSERT_EQ(cap.records.size(), 1u) << c.msg;
        EXPECT_EQ(cap.records[0].msg, c.msg);
    }
    // Absent data fails too.
    cap.records.clear();
    std::int32_t p = 0;
    // Absent data fails even for a length of zero, and the message then shows nothing after data=.
    DataUtils::ReadBytes({}, 0, p);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(cap.records.at(0).msg, "Read bytes error, data=, length=0, pos=0");
}

// Bad UTF-8 is not a read failure. The position moves by the stored size, 4 + 3 = 7, even though
// the decoded text is five bytes long.
TEST(DataUtilsCodec, InvalidUtf8DecodesToReplacement) {
    const Bytes d{0, 0, 0, 3, 'a', 0xFF, 'b'};
    std::int32_t pos = 0;
    EXPECT_EQ(DataUtils::ReadString(d, pos), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(pos, 7);
}

// Zero bytes XORed with a key show the key itself, so the results below are the raw key stream.
// Encode starts at the first byte of the reversed key: three bytes give b, a, b. XorEncode with
// that byte key and length would start at index 1 and give a, b, a, so the two are not
// interchangeable.
TEST(DataUtilsScramble, KeyXorIsReversedAsciiAndUndoes) {
    // One key "ab" becomes the byte key 'b','a'.
    Bytes d{0, 0, 0};
    DataUtils::Encode(d, {"ab"});
    EXPECT_EQ(d, (Bytes{'b', 'a', 'b'}));
    // Non-ASCII characters become '?'.
    Bytes e{0, 0};
    DataUtils::Encode(e, {"\xC3\xA9x"});
    EXPECT_EQ(e, (Bytes{'x', '?'}));

    const std::vector<std::vector<std::string>> keySets = {{"k"}, {"key1", "other-key", "z"}, {"\xE4\xB8\xAD", "ab"}};
    const Bytes original = ascii("The quick brown fox jumps over the lazy dog, 0123456789");
    for (const auto& keys : keySets) {
        Bytes d2 = original;
        DataUtils::Encode(d2, keys);
        // Without this check, an Encode that did nothing would pass the round trip as well.
        EXPECT_NE(d2, original);
        DataUtils::Decode(d2, keys);
        EXPECT_EQ(d2, original);
    }
    EXPECT_EQ(DataUtils::Decode(DataUtils::Encode(std::string("hello world"), {"ABC", "de"}), {"ABC", "de"}),
              "hello world");
}

TEST(DataUtilsScramble, EmptyKeyLeavesDataAndLogs) {
    LogCapture cap;
    Bytes d{1, 2, 3};
    // The usable key comes first, yet no byte changes: one empty key anywhere in the list stops
    // the whole operation before the data is touched.
    DataUtils::Encode(d, {"a", ""});
    EXPECT_EQ(d, (Bytes{1, 2, 3}));
    // With a key length of zero there would be no valid index to take a remainder by, so the empty
    // key is refused and logged.
    DataUtils::XorEncode(d, Bytes{});
    EXPECT_EQ(d, (Bytes{1, 2, 3}));
    EXPECT_EQ(cap.Count("Key is empty"), 2u);
}

TEST(DataUtilsScramble, XorEncodeStartsKeyAtLengthOffset) {
    // n = 3, key length 2: indices (3+i) mod 2 = 1, 0, 1.
    Bytes d{0, 0, 0};
    DataUtils::XorEncode(d, Bytes{0x10, 0x20});
    EXPECT_EQ(d, (Bytes{0x20, 0x10, 0x20}));
    // Decoding starts at the same length-based offset, so each byte meets the same key byte again
    // and the two XORs cancel.
    DataUtils::XorDecode(d, Bytes{0x10, 0x20});
    EXPECT_EQ(d, (Bytes{0, 0, 0}));
    // Null data passes through as null.
    EXPECT_EQ(DataUtils::XorEncode(static_cast<Bytes*>(nullptr), Bytes{1}), nullptr);
}

TEST(DataUtilsDigest, Crc32) {
    // This text is the customary check input for CRC-32, whose standard result is CBF43926. The
    // next two lines find it inside longer data by start, then by start and count.
    const Bytes check = ascii("123456789");
    EXPECT_EQ(DataUtils::Crc32(check), 0xCBF43926u);
    EXPECT_EQ(DataUtils::Crc32(ascii("xx123456789"), 2), 0xCBF43926u);
    EXPECT_EQ(DataUtils::Crc32(ascii("x123456789yy"), 1, 9), 0xCBF43926u);
    // "velmo" followed by these four bytes has CRC 0, which is reported as 1.
    const Bytes zero{'v', 'e', 'l', 'm', 'o', 0xB9, 0xB4, 0x02, 0x9D};
    // Since 0 stands for no result, a real checksum of 0 has to be reported as another value. Code
    // that compares with an outside CRC-32 must allow for this.
    EXPECT_EQ(DataUtils::Crc32(zero), 1u);
    EXPECT_EQ(DataUtils::Crc32(check, 9), 0u);
    EXPECT_EQ(DataUtils::Crc32(check, -1), 0u);
    EXPECT_EQ(DataUtils::Crc32(Bytes{}), 0u);
    LogCapture cap;
    // Start 5 plus count 5 is 10, one past the nine bytes. The range is refused rather than
    // shortened.
    EXPECT_EQ(DataUtils::Crc32(check, 5, 5), 0u);
    EXPECT_EQ(cap.Count("Crc32 range past the end"), 1u);
}

TEST(DataUtilsDigest, Sha256AndMd5) {
    EXPECT_EQ(DataUtils::Sha256(ascii("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty data has a digest of its own, while absent data gives no value. Callers can tell the
    // two apart here, unlike with Crc32.
    EXPECT_EQ(DataUtils::Sha256(Bytes{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DataUtils::Sha256(static_cast<const Bytes*>(nullptr)), std::nullopt);
    EXPECT_EQ(DataUtils::ToMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(DataUtils::ToMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DataUtilsDigest, FileForms) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("velmo_datautils_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = (dir / "check.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. A named stream could leave the text in its buffer.
    std::ofstream(file, std::ios::binary) << "123456789";
    // A string argument is taken as a path, not as the data to digest.
    EXPECT_EQ(DataUtils::Crc32(file), 0xCBF43926u);
    EXPECT_EQ(DataUtils::Sha256(file), DataUtils::Sha256(ascii("123456789")));
    EXPECT_EQ(DataUtils::Crc32((dir / "missing").string()), 0u);
    EXPECT_EQ(DataUtils::Sha256((dir / "missing").string()), std::nullopt);
    std::filesystem::remove_all(dir);
}

// Index k means byte k counted from the lowest. For k = 1 the keep mask is 0000FF00 and the remove
// mask FFFF00FF. The top bit in the right shift shows that zeros move in: 80000000 becomes
// 00800000, where a signed shift would give FF800000.
TEST(DataUtilsTables, MasksAndMoves) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(DataUtils::KeepByteMask[k], 0xFFu << (8 * k));
        EXPECT_EQ(DataUtils::RemoveByteMask[k], ~DataUtils::KeepByteMask[k]);
        EXPECT_EQ(DataUtils::LeftMove[k](0x12u), 0x12u << (8 * k));
        EXPECT_EQ(DataUtils::RightMove[k](0x80000000u), 0x80000000u >> (8 * k));
    }
}

}  // namespace

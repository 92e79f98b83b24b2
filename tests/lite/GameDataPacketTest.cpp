#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Net/GameDataPacket.h"

using namespace Tech::Velmo::Net;
using Tech::Velmo::Data::ByteBuffer;
using velmo::test::LogCapture;

namespace {

Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds a packet without a body, then overwrites its length field. The header can thus claim a
// body size that is negative, huge or simply not there.
Bytes header(std::int32_t len, std::uint32_t sign, std::int64_t time, std::int32_t code, std::int32_t info) {
    GameDataPacket p(sign, time, code, info, std::nullopt);
    Bytes out = p.ToBytes();
    // Working on the unsigned value keeps the bit pattern of negative lengths, so -1 is written as
    // four FF bytes.
    const auto l = static_cast<std::uint32_t>(len);
    out[0] = static_cast<std::uint8_t>(l >> 24);
    out[1] = static_cast<std::uint8_t>(l >> 16);
    out[2] = static_cast<std::uint8_t>(l >> 8);
    out[3] = static_cast<std::uint8_t>(l);
    return out;
}

TEST(GameDataPacket, WireFormIsBigEndianHeaderThenBody) {
    const GameDataPacket p(0xA1B2C3D4u, 0x0102030405060708LL, -2, 0x11223344, ascii("hi!"));
    // Offsets are length 0, sign 4, time 8, code 16, info 20 and body 24. The length counts the
    // body alone, so it is 3 while AllSize is 24 + 3 = 27.
    const Bytes expected = {0,    0,    0,    3,    0xA1, 0xB2, 0xC3, 0xD4, 1,    2,   3,   4,   5, 6,
                            7,    8,    0xFF, 0xFF, 0xFF, 0xFE, 0x11, 0x22, 0x33, 0x44, 'h', 'i', '!'};
    EXPECT_EQ(p.ToBytes(), expected);
    EXPECT_EQ(p.AllSize(), 27);
    Bytes stream{9};
    // This form appends: the 9 already in the stream stays in front, which is why the comparison
    // starts at index 1.
    p.ToBytes(stream);
    EXPECT_EQ(stream.size(), 28u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + 1));

    const GameDataPacket empty;
    EXPECT_EQ(empty.ToBytes(), Bytes(24, 0));
    EXPECT_EQ(empty.GetStringData(), std::nullopt);
    GameDataPacket s;
    // A null string leaves Data present but empty. GetStringData reports no value both for this
    // and for absent data.
    s.SetStringData(nullptr);
    EXPECT_EQ(s.Data, Bytes{});
    EXPECT_EQ(s.GetStringData(), std::nullopt);
    s.SetStringData("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.GetStringData(), "\xC3\xA9t\xC3\xA9");
}

TEST(GameDataPacket, FromWaitsForWholePacket) {
    EXPECT_EQ(GameDataPacket::From(static_cast<ByteBuffer*>(nullptr), true), nullptr);
    ByteBuffer b;
    const Bytes whole = GameDataPacket(7, 8, 9, 10, ascii("abcde")).ToBytes();
    // At 23 bytes the header is one short, so even the length may not be used yet.
    b.Write(whole, 0, 23);
    EXPECT_EQ(GameDataPacket::From(&b, true), nullptr);
    b.Write(whole, 23, 4);  // header and 3 of 5 body bytes
    // 24 + 3 bytes are there but 24 + 5 are needed. Nothing is removed while waiting, so later
    // writes complete the same packet.
    EXPECT_EQ(GameDataPacket::From(&b, true), nullptr);
    EXPECT_EQ(b.Size(), 27);
    b.Write(whole, 27, 2);
    // Passing false reads the packet without taking it from the buffer, so the next call returns
    // the same one.
    const auto p = GameDataPacket::From(&b, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.Size(), 29);  // not removed
    const auto q = GameDataPacket::From(&b, true);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(q->Sign, 7u);
    EXPECT_EQ(q->Time, 8);
    EXPECT_EQ(q->Code, 9);
    EXPECT_EQ(q->Info, 10);
    EXPECT_EQ(q->GetStringData(), "abcde");
}

TEST(GameDataPacket, FromDrainsSeveralAndKeepsPartial) {
    ByteBuffer b;
    b.Write(GameDataPacket(0, 0, 1, 0, ascii("first")).ToBytes());
    b.Write(GameDataPacket(0, 0, 2, 0, std::nullopt).ToBytes());
    const Bytes third = GameDataPacket(0, 0, 3, 0, ascii("third")).ToBytes();
    b.Write(third, 0, 10);
    auto a = GameDataPacket::From(&b, true);
    auto c = GameDataPacket::From(&b, true);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->Code, 1);
    EXPECT_EQ(c->Code, 2);
    // A missing body and an empty one both have length 0 on the wire, so the reader gets empty
    // data in either case.
    EXPECT_EQ(c->Data, Bytes{});
    EXPECT_EQ(GameDataPacket::From(&b, true), nullptr);
    // The ten bytes of the third packet stay in the buffer as the start of what arrives next.
    EXPECT_EQ(b.Size(), 10);
}

// A stream cut into receives that split packets anywhere: every packet comes
// out whole and in order, whether it is dropped at once, kept past later
// packets or freed on another thread (packet blocks are reused per thread).
TEST(GameDataPacket, DrainOfSplitStreamKeepsEveryPacketIntact) {
    Bytes stream;
    std::vector<Bytes> bodies;
    for (int i = 0; i < 1500; ++i) {
        Bytes body(static_cast<std::size_t>((i * 37) % 300));
        for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(i + k);
        GameDataPacket(0, i, i, -i, body).ToBytes(stream);
        bodies.push_back(std::move(body));
    }
    ByteBuffer b;
    std::vector<std::shared_ptr<GameDataPacket>> kept;
    std::vector<std::shared_ptr<GameDataPacket>> toOtherThread;
    int next = 0;
    auto check = [&](const GameDataPacket& p, int i) {
        EXPECT_EQ(p.Code, i);
        EXPECT_EQ(p.Time, i);
        EXPECT_EQ(p.Info, -i);
        ASSERT_TRUE(p.Data.has_value());
        EXPECT_EQ(*p.Data, bodies[static_cast<std::size_t>(i)]) << i;
    };
    for (std::size_t at = 0; at < stream.size(); at += 777) {
        b.Write(std::span<const std::uint8_t>(stream).subspan(at, std::min<std::size_t>(777, stream.size() - at)));
        while (auto p = GameDataPacket::From(&b, true)) {
            check(*p, next);
            if (next % 3 == 0) kept.push_back(p);
            if (next % 5 == 0) toOtherThread.push_back(std::move(p));
            ++next;
        }
        if (toOtherThread.size() > 20) std::thread([list = std::move(toOtherThread)]() mutable { list.clear(); }).join();
        toOtherThread.clear();
    }
    EXPECT_EQ(next, 1500);
    EXPECT_EQ(b.Size(), 0);
    for (const auto& p : kept) check(*p, p->Code);
}

TEST(GameDataPacket, HostileLengthsAreRejected) {
    struct Case {
        std::int32_t len;
        std::int32_t limit;
    };
    for (const auto& c : std::vector<Case>{{-1, GameDataPacket::DEFAULT_MAX_DATA_SIZE},
                                           {INT32_MIN, GameDataPacket::DEFAULT_MAX_DATA_SIZE},
                                           {GameDataPacket::DEFAULT_MAX_DATA_SIZE + 1,
                                            GameDataPacket::DEFAULT_MAX_DATA_SIZE},
                                           {INT32_MAX, GameDataPacket::DEFAULT_MAX_DATA_SIZE},
                                           {101, 100}}) {
        ByteBuffer b;
        // The buffer holds the header alone, so the length must be checked before waiting for the
        // body. Otherwise From would return null and the caller would go on collecting data for a
        // packet that must be refused.
        b.Write(header(c.len, 0, 0, 0, 0));
        EXPECT_THROW(GameDataPacket::From(&b, true, c.limit), PacketFormatError) << c.len;
        // The refused header is not removed. Calling From again on this buffer would throw again,
        // so the caller has to drop the data or the connection.
        EXPECT_EQ(b.Size(), 24);
    }
    // Exactly at the limit is fine.
    ByteBuffer b;
    b.Write(header(100, 0, 0, 0, 0));
    b.Write(Bytes(100, 1));
    EXPECT_NE(GameDataPacket::From(&b, true, 100), nullptr);
}

TEST(GameDataPacket, MakeSignFoldsByPositionModFour) {
    // Bytes whose positions share a remainder by 4 are XORed together: 1 at position 0 and 5 at
    // position 4 give 4. Positions count from the start argument, so the next line gets the same
    // result from index 1.
    EXPECT_EQ(GameDataPacket::MakeSign(Bytes{1, 2, 3, 4, 5}, 0, 5), (std::array<std::uint8_t, 4>{4, 2, 3, 4}));
    EXPECT_EQ(GameDataPacket::MakeSign(Bytes{9, 1, 2, 3, 4, 5}, 1, 5), (std::array<std::uint8_t, 4>{4, 2, 3, 4}));
    EXPECT_EQ(GameDataPacket::MakeSign(Bytes{1, 2, 3}, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // Longer than the word loop: bytes 0..10 by residue.
    Bytes d(11);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_EQ(GameDataPacket::MakeSign(d, 0, 11),
              (std::array<std::uint8_t, 4>{1 ^ 16 ^ 1, 2 ^ 32 ^ 2, 4 ^ 64 ^ 4, 8 ^ 128}));
}

// An independent statement of the scrambling, byte by byte.
Bytes referenceEncode(Bytes data, const std::vector<Bytes>& keys) {
    std::int64_t time = 0;
    for (int i = 0; i < 8; ++i) time = (time << 8) | data[8 + i];
    // Time 0 turns scrambling off. Even the sign field stays as it was.
    if (time == 0) return data;
    // The remainder is taken before the absolute value. -7 % 3 is -1, so keys[1] is used, and the
    // smallest 64-bit time, which has no positive counterpart, works too.
    const Bytes& key = keys[static_cast<std::size_t>(std::llabs(time % static_cast<std::int64_t>(keys.size())))];
    std::uint8_t s[4] = {};
    // The signature covers everything from the time field on, with the body still plain. It leaves
    // out the length and the sign field, since the latter is where it is stored.
    for (std::size_t i = 8; i < data.size(); ++i) s[(i - 8) % 4] ^= data[i];
    for (int i = 0; i < 4; ++i) data[4 + i] = s[i];
    const auto v = static_cast<std::int32_t>((std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) |
                                             (std::uint32_t{s[2]} << 8) | s[3]);
    // The signature, read as a signed big-endian number, sets where in the key the body starts.
    // Bodies that differ therefore usually meet a shifted key even if their time is the same.
    const auto o = static_cast<std::size_t>(std::llabs(static_cast<std::int64_t>(v) % std::int64_t(key.size())));
    // Only the body is XORed. The header stays readable, so Decode can get the time for choosing
    // the key and the signature for the start offset.
    for (std::size_t i = 0; i + 24 < data.size(); ++i) data[24 + i] ^= key[(o + i) % key.size()];
    return data;
}

TEST(GameDataPacket, EncodeDecodeWithKeyChosenByTime) {
    const std::vector<Bytes> keys = {ascii("alpha"), ascii("bravo-key"), ascii("c")};
    // The times include negative ones, one shaped like a millisecond clock, and the smallest
    // 64-bit value, whose absolute value would overflow.
    for (const std::int64_t time : std::vector<std::int64_t>{-7, 1, 2, 5, 1700000000123LL, INT64_MIN}) {
        const Bytes plain = GameDataPacket(0, time, 42, 3, ascii("some body text, long enough to wrap")).ToBytes();
        Bytes data = plain;
        ASSERT_TRUE(GameDataPacket::Encode(&data, keys));
        EXPECT_EQ(data, referenceEncode(plain, keys)) << time;
        EXPECT_NE(data, plain);
        const Bytes encoded = data;
        ASSERT_TRUE(GameDataPacket::Decode(&data, keys));
        // Everything restored but the sign, which keeps the signature.
        EXPECT_TRUE(std::equal(data.begin() + 8, data.end(), plain.begin() + 8)) << time;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, encoded.begin()));
    }
    // Time -7 with three keys selects keys[1]: keys[0] and keys[2] can be anything.
    const Bytes plain = GameDataPacket(0, -7, 0, 0, ascii("xyz")).ToBytes();
    Bytes a = plain, b = plain;
    GameDataPacket::Encode(&a, keys);
    GameDataPacket::Encode(&b, std::vector<Bytes>{ascii("q"), keys[1], ascii("zz")});
    EXPECT_EQ(a, b);
}

// With time 0 the old sign 77 survives both calls, which still return true. With a nonzero time
// and no body, the signature over time, code and info replaces the sign and nothing else changes.
TEST(GameDataPacket, TimeZeroAndEmptyBodyChangeNothingOrOnlySign) {
    const std::vector<Bytes> keys = {ascii("k")};
    const Bytes plain = GameDataPacket(77, 0, 1, 2, ascii("body")).ToBytes();
    Bytes data = plain;
    EXPECT_TRUE(GameDataPacket::Encode(&data, keys));
    EXPECT_EQ(data, plain);
    EXPECT_TRUE(GameDataPacket::Decode(&data, keys));
    EXPECT_EQ(data, plain);

    const Bytes bare = GameDataPacket(0, 5, 1, 2, std::nullopt).ToBytes();
    data = bare;
    EXPECT_TRUE(GameDataPacket::Encode(&data, keys));
    EXPECT_EQ(data, referenceEncode(bare, keys));
    EXPECT_TRUE(std::equal(data.begin() + 8, data.end(), bare.begin() + 8));
}

TEST(GameDataPacket, EncodeArgumentErrors) {
    LogCapture cap;
    const std::vector<Bytes> keys = {ascii("k")};
    Bytes shortData(23);
    // 23 bytes is one less than the header. Null data gets the same message with no number in it.
    EXPECT_FALSE(GameDataPacket::Encode(&shortData, keys));
    EXPECT_FALSE(GameDataPacket::Decode(nullptr, keys));
    Bytes ok = GameDataPacket(0, 1, 0, 0, ascii("x")).ToBytes();
    EXPECT_FALSE(GameDataPacket::Encode(&ok, {}));
    // Time 1 with two keys gives 1 % 2 = 1, so the message names index 1 although both keys are
    // empty.
    EXPECT_FALSE(GameDataPacket::Decode(&ok, std::vector<Bytes>{Bytes{}, Bytes{}}));
    ASSERT_EQ(cap.records.size(), 4u);
    EXPECT_EQ(cap.records[0].msg, "Data is too short: 23");
    EXPECT_EQ(cap.records[1].msg, "Data is too short: ");
    EXPECT_EQ(cap.records[2].msg, "Keys is empty");
    EXPECT_EQ(cap.records[3].msg, "Key is empty, index=1");
    // The failed calls left the packet untouched, so the caller can try again with proper keys.
    EXPECT_EQ(ok, GameDataPacket(0, 1, 0, 0, ascii("x")).ToBytes());
}

}  // namespace

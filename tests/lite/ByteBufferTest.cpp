/*
 * Checks two byte containers: ByteBuffer, filled at the back and consumed from the front, and
 * NewByteBuffer, which reads and writes at one movable position like a stream. The ByteBuffer
 * tests pin down size, content and the capacity rule together, since growing and shrinking must
 * not disturb the stored bytes. Refused calls are checked through the log records that LogCapture
 * gathers, so it is created before the calls. A long pseudo-random run then compares ByteBuffer
 * with a plain vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Data/NewByteBuffer.h"

using namespace Tech::Velmo::Data;
using velmo::test::LogCapture;

namespace {

// Values wrap after 255, so the byte at index i is (from + i) % 256.
Bytes iota(std::size_t n, std::uint8_t from = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

TEST(ByteBuffer, StartsEmptyWith1024ZeroBytes) {
    ByteBuffer b;
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Capacity(), 1024);
    // Buffer() exposes the whole storage and not just the Size() bytes in use, hence 1024 zeros
    // from an empty buffer.
    EXPECT_EQ(b.Buffer(), Bytes(1024, 0));
    ByteBuffer c(Bytes{1, 2, 3});
    EXPECT_EQ(c.Size(), 3);
    EXPECT_EQ(c.Buffer()[2], 3);
}

// Capacity doubles from 1024 until the data fits: 1025 bytes need 2048, and 100000 need 1024 * 128
// = 131072.
TEST(ByteBuffer, CapacityGrowsToSmallestPowerOfTwoTimes1024) {
    const std::vector<std::pair<std::size_t, std::int32_t>> cases = {
        {1, 1024}, {1024, 1024}, {1025, 2048}, {1500, 2048}, {4096, 4096}, {4097, 8192}, {100000, 131072}};
    for (const auto& [n, cap] : cases) {
        ByteBuffer b;
        b.Write(iota(n));
        EXPECT_EQ(b.Size(), static_cast<std::int32_t>(n));
        EXPECT_EQ(b.Capacity(), cap) << n;
    }
}

TEST(ByteBuffer, AppendsAcrossGrowthKeepingOrder) {
    ByteBuffer b;
    const Bytes src = iota(700);
    b.Write(src);
    // Appends 600 bytes starting at src[100]. 700 + 600 = 1300 passes 1024, so storage grows while
    // it already holds data.
    b.Write(src, 100, 600);
    ASSERT_EQ(b.Size(), 1300);
    EXPECT_EQ(b.Capacity(), 2048);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), b.Buffer().begin()));
    EXPECT_TRUE(std::equal(src.begin() + 100, src.end(), b.Buffer().begin() + 700));
}

// After a removal the capacity halves while it is more than twice the bytes left, but never goes
// below 1024. With 2000 left, 4096 > 4000 gives 2048, and 2048 > 4000 fails; with 2100 left, 4096
// > 4200 fails at once.
TEST(ByteBuffer, RemoveShrinksOnlyBelowHalf) {
    struct Case {
        std::size_t fill;
        std::int32_t remove;
        std::int32_t cap;
    };
    const std::vector<Case> cases = {
        {1500, 1400, 1024},  // 100 left of 2048
        {3000, 2500, 1024},  // 500 left of 4096
        {3000, 1000, 2048},  // 2000 left: 4096 > 4000, halve once
        {3000, 900, 4096},   // 2100 left: stays
        {1000, 1000, 1024},  // empty
    };
    for (const auto& c : cases) {
        ByteBuffer b;
        const Bytes src = iota(c.fill);
        b.Write(src);
        b.Remove(c.remove);
        EXPECT_EQ(b.Size(), static_cast<std::int32_t>(c.fill) - c.remove);
        EXPECT_EQ(b.Capacity(), c.cap) << c.fill << "-" << c.remove;
        // After a removal the first byte left must be at index 0 of Buffer().
        EXPECT_TRUE(std::equal(src.begin() + c.remove, src.end(), b.Buffer().begin()));
    }
}

TEST(ByteBuffer, ShrinkHalvesRepeatedly) {
    // From 8192 with 500 bytes left the capacity halves three times.
    ByteBuffer b;
    b.Write(iota(5500));
    ASSERT_EQ(b.Capacity(), 8192);
    b.Remove(5000);
    EXPECT_EQ(b.Size(), 500);
    EXPECT_EQ(b.Capacity(), 1024);
    // The source values wrap, so the first byte left is 5000 % 256 = 136.
    EXPECT_EQ(b.Buffer()[0], static_cast<std::uint8_t>(5000 % 256));
    // 5000 -> 3000 left: 8192 > 6000 halves once, 4096 stays.
    ByteBuffer c;
    c.Write(iota(5000));
    c.Remove(2000);
    EXPECT_EQ(c.Capacity(), 4096);
}

TEST(ByteBuffer, ClearResetsGrownStorage) {
    ByteBuffer b;
    b.Write(iota(3000));
    b.Clear();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Capacity(), 1024);
}

// Each refused call logs one error and changes nothing. The null check comes before the range
// check, a zero length is refused, and a removal must be from 1 to Size().
TEST(ByteBuffer, RejectedWritesAndRemovesLeaveBufferUnchanged) {
    LogCapture cap;
    ByteBuffer b;
    b.Write(Bytes{1, 2, 3});
    b.Write(nullptr, 0, 0, 0);
    b.Write(Bytes{});
    b.Write(Bytes{1, 2}, 2, 0);
    b.Write(Bytes{1, 2}, 1, 2);
    b.Write(Bytes{1, 2}, -1, 1);
    b.Write(Bytes{1, 2}, 0, -1);
    b.Remove(0);
    b.Remove(4);
    EXPECT_EQ(b.Size(), 3);
    const std::vector<std::string> expected = {
        "Data is null",
        "Bad pos or length, data:0 pos:0 length:0",
        "Bad pos or length, data:2 pos:2 length:0",
        "Bad pos or length, data:2 pos:1 length:2",
        "Bad pos or length, data:2 pos:-1 length:1",
        "Bad pos or length, data:2 pos:0 length:-1",
        "Bad remove size : 0/3",
        "Bad remove size : 4/3",
    };
    // Equal counts also show that the one valid write logged nothing, and keep the loop from
    // indexing past the records.
    ASSERT_EQ(cap.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cap.records[i].msg, expected[i]);
        EXPECT_EQ(cap.records[i].type, Tech::Velmo::Logger::VelmoLogType::Error);
    }
}

// Consumption moves the front and writes move the bytes down only when they
// need the room: a long run of uneven writes and removes must still read
// back exactly the bytes a plain queue holds, through Data() and Buffer().
TEST(ByteBuffer, LongStreamOfWritesAndRemovesMatchesAQueue) {
    ByteBuffer b;
    std::vector<std::uint8_t> model;
    std::uint32_t seed = 12345;
    // A fixed seed makes every run identical. The low 8 bits are dropped because they repeat
    // quickly in this kind of generator. The result is 0 to n - 1, so n must not be zero.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::uint8_t value = 0;
    for (int step = 0; step < 20000; ++step) {
        // About two steps in three write, so the buffer tends to grow. An empty model forces a
        // write, since a removal would call next(0) and divide by zero.
        if (next(3) != 0 || model.empty()) {
            // The added 1 avoids empty writes, which are refused; each 500th step may write up to
            // 5000 bytes.
            Bytes chunk(1 + next(step % 500 == 0 ? 5000 : 300));
            for (auto& c : chunk) c = value++;
            b.Write(chunk);
            model.insert(model.end(), chunk.begin(), chunk.end());
        } else {
            const auto n = static_cast<std::int32_t>(1 + next(static_cast<std::uint32_t>(model.size())));
            b.Remove(n);
            model.erase(model.begin(), model.begin() + n);
        }
        ASSERT_EQ(b.Size(), static_cast<std::int32_t>(model.size()));
        ASSERT_TRUE(std::equal(model.begin(), model.end(), b.Data())) << step;
        const std::int32_t cap = b.Capacity();
        ASSERT_GE(cap, b.Size());
        ASSERT_EQ(cap % 1024, 0);
        // Clearing the lowest set bit leaves zero only for a power of two: 2048 & 2047 is 0, but
        // 3072 & 3071 is 2048.
        ASSERT_EQ(cap & (cap - 1), 0) << cap;
        // Buffer() is asked for only now and then, so long stretches of steps run on Data() alone.
        if (step % 97 == 0) {
            ASSERT_TRUE(std::equal(model.begin(), model.end(), b.Buffer().begin())) << step;
        }
    }
}

TEST(NewByteBuffer, SharedPositionReadWriteSeek) {
    NewByteBuffer s;
    s.WriteByte(1);
    const Bytes more{2, 3, 4, 5};
    s.Write(more.data(), 1, 3);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.Position(), 4);
    // The position is at the end after the writes, and reading there gives -1.
    EXPECT_EQ(s.ReadByte(), -1);
    EXPECT_EQ(s.Seek(1, 0), 1);
    EXPECT_EQ(s.ReadByte(), 3);
    std::uint8_t out[8] = {};
    // Asks for 8 bytes, stored from out[2] on; only 4 and 5 are left, so the result is 2.
    EXPECT_EQ(s.Read(out, 2, 8), 2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 5);
    // The second argument picks the base: 0 the start, 1 the position, 2 the end. Here 4 - 2 = 2,
    // then 2 + 1 = 3.
    EXPECT_EQ(s.Seek(-2, 2), 2);
    EXPECT_EQ(s.Seek(1, 1), 3);
    s.WriteByte(9);  // overwrites, then extends
    s.WriteByte(10);
    EXPECT_EQ(s.ToArray(), (Bytes{1, 3, 4, 9, 10}));
    // The position may go past the end. The next write fills the gap, indexes 5 and 6, with zeros.
    s.Position(7);
    s.WriteByte(7);
    EXPECT_EQ(s.ToArray(), (Bytes{1, 3, 4, 9, 10, 0, 0, 7}));
    s.Clear();
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Position(), 0);
}

// A count larger than what follows the position is ignored, not shortened. Removing 3 at position
// 2 takes out 2, 3 and 4 and leaves the position where it was.
TEST(NewByteBuffer, RemoveCutsAfterPosition) {
    NewByteBuffer s(Bytes{0, 1, 2, 3, 4, 5});
    s.Position(2);
    s.Remove(5);  // only 4 left: nothing
    s.Remove(0);
    EXPECT_EQ(s.Length(), 6);
    s.Remove(3);
    EXPECT_EQ(s.ToArray(), (Bytes{0, 1, 5}));
    EXPECT_EQ(s.Position(), 2);
}

TEST(NewByteBuffer, SeekBeforeStartIsRejected) {
    LogCapture cap;
    NewByteBuffer s(Bytes{1, 2});
    s.Position(1);
    // 1 - 5 is negative, so the position stays and its old value 1 is returned.
    EXPECT_EQ(s.Seek(-5, 1), 1);
    EXPECT_EQ(cap.Count("Seek before the start"), 1u);
}

}  // namespace

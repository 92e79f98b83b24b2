/*
 * Drives the game clock from two fakes, real time in seconds and a device clock in ticks, and
 * checks what it reports when only one of them moves. The clock takes the device time once as its
 * base and then follows real time; Adjust moves that base to a given time. Both fakes are
 * installed before Reset and taken out in TearDown, because the clock functions are global to the
 * process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Core/GameTime.h"

using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::LogConst;
using Tech::Velmo::Stage::Core::GameTime;
using Tech::Velmo::Utils::DateTime;
using Tech::Velmo::Utils::DateTimeKind;
using Tech::Velmo::Utils::TimeUtils;

namespace {
float realtime = 0;
float fakeRealtime() { return realtime; }
std::int64_t deviceTicks = 0;
std::int64_t fakeDevice() { return deviceTicks; }

// Milliseconds from ORIGIN_TIME to a UTC date, at 10000 ticks to the millisecond, which is the
// unit GameTime reports in.
std::int64_t utcMs(int y, int mo, int d, int h = 0, int mi = 0) {
    return (DateTime::FromParts(y, mo, d, h, mi, 0, 0, DateTimeKind::Utc).Ticks() - TimeUtils::ORIGIN_TIME) / 10000;
}

class GameTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Not zero, so that the base and the device time differ and cannot be mistaken for each
        // other.
        realtime = 10.0f;
        deviceTicks = DateTime::FromParts(2024, 3, 30, 12, 0, 0, 0, DateTimeKind::Utc).Ticks();
        TimeUtils::SetClock(&fakeDevice);
        GameTime::SetRealtimeClock(&fakeRealtime);
        GameTime::Reset();
    }
    void TearDown() override {
        GameTime::SetRealtimeClock(nullptr);
        GameTime::Reset();
        TimeUtils::SetClock(nullptr);
        TimeUtils::TIME_MS_OFFSET = 0;
    }
};
}  // namespace

TEST_F(GameTimeTest, AnchoredOnceThenFollowsRealTime) {
    const std::int64_t device = utcMs(2024, 3, 30, 12);
    // The base is the device time less the 10 s already on the real-time counter, so base plus
    // real time gives the device time.
    EXPECT_EQ(GameTime::BaseTime(), device - 10000);
    EXPECT_EQ(GameTime::GetMSTimeStamp(), device);
    deviceTicks += 3600LL * DateTime::TicksPerSecond;  // the device clock jumps: the game clock does not
    realtime = 12.5f;
    // Real time went from 10 to 12.5 s, hence 2500 ms; the hour added to the device clock does not
    // show.
    EXPECT_EQ(GameTime::GetMSTimeStamp(), device + 2500);
    EXPECT_EQ(GameTime::GetTimeStamp(), static_cast<std::int32_t>((device + 2500) / 1000));
}

TEST_F(GameTimeTest, AdjustKeepsSmallDriftAndReanchorsLargeOnes) {
    velmo::test::LogCapture capture;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    const std::int64_t now = GameTime::GetMSTimeStamp();
    // Less than 5000 ms of difference is ignored, without even a log record; exactly 5000 moves
    // the clock.
    GameTime::Adjust(now + 4999);
    EXPECT_EQ(GameTime::GetMSTimeStamp(), now);
    EXPECT_TRUE(capture.records.empty());

    GameTime::Adjust(now + 5000);
    EXPECT_EQ(GameTime::GetMSTimeStamp(), now + 5000);
    ASSERT_EQ(capture.records.size(), 1u);
    // The logged values are bases: with 10 s of real time, now - 10000 becomes now + 5000 - 10000.
    // The 5 in brackets is the move in seconds.
    EXPECT_EQ(capture.records[0].msg, fmt::format("Adjust localtime : {0} -> {1} (5), Time : {2}, TriggerTime : 0",
                                                  now - 10000, now - 5000, now + 5000));

    GameTime::Adjust(now + 5001, 0, true);  // forced: even a 1 ms move
    EXPECT_EQ(GameTime::GetMSTimeStamp(), now + 5001);
}

TEST_F(GameTimeTest, AdjustAllowsHalfTheRoundTrip) {
    // Taken from the device clock, against which Adjust measures the round trip. Half of the 400
    // ms is added to the server's time; a send time of 0, as in the other tests, adds nothing.
    const std::int64_t sent = TimeUtils::GetMSTimeStamp();
    deviceTicks += 400 * DateTime::TicksPerMillisecond;  // the answer took 400 ms
    const std::int64_t server = utcMs(2030, 1, 1);
    GameTime::Adjust(server, sent, true);
    EXPECT_EQ(GameTime::GetMSTimeStamp(), server + 200);
}

TEST_F(GameTimeTest, UniqueTimeStampsStepOnlyOnce) {
    // Real time stands still, so each call starts from the same millisecond. The second equals the
    // last result and becomes a + 1; the third differs from a + 1 and is returned as it is.
    const std::int64_t a = GameTime::GetUniqueMSTimeStamp();
    const std::int64_t b = GameTime::GetUniqueMSTimeStamp();
    const std::int64_t c = GameTime::GetUniqueMSTimeStamp();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a);  // only the previous call is remembered
    EXPECT_EQ(GameTime::LastMSTimeStamp(), c);
}

TEST_F(GameTimeTest, TruncatesToSeconds) {
    GameTime::Adjust(1700000000999, 0, true);
    EXPECT_EQ(GameTime::GetMSTimeStamp(), 1700000000999);
    EXPECT_EQ(GameTime::GetTimeStamp(), 1700000000);
}

TEST_F(GameTimeTest, CalendarQuestionsInLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned. A variable that was not
    // set is removed again at the end, not set to empty.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2024-03-31 is 23 hours long in Berlin; the clock stands on 03-31 10:00 local.
    GameTime::Adjust(utcMs(2024, 3, 31, 8), 0, true);
    // Midnight on the 31st still falls in winter time, UTC+1, so it is 23:00 UTC on the 30th.
    EXPECT_EQ(GameTime::GetTodayZeroMSTimeStamp(), utcMs(2024, 3, 30, 23));
    // Tomorrow is a fixed 24 hours after today's midnight, even on this shorter day.
    EXPECT_EQ(GameTime::GetTomorrowZeroMSTimeStamp() - GameTime::GetTodayZeroMSTimeStamp(), 86400000);
    // At 10:00 local, 05:00 has passed, so the answer is 05:00 on 1 April, 03:00 UTC in summer
    // time. 11:00 is still ahead and stays on the same day.
    EXPECT_EQ(GameTime::GetNextMSTimeStamp(5, 0, 0), utcMs(2024, 4, 1, 3));
    EXPECT_EQ(GameTime::GetNextMSTimeStamp(11, 0, 0), utcMs(2024, 3, 31, 9));
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

#include "host/core/Application.h"

TEST(GameTimeHostTest, FollowsTheEnginesRealTime) {
    auto clock = std::make_shared<Tech::Velmo::Host::ManualClock>();
    Tech::Velmo::Host::ApplicationOptions options;
    options.Clock = clock;
    Tech::Velmo::Host::Application app(options);
    // Without a function of its own the clock reads the host application's real time, so advancing
    // the manual clock by 2.5 s must give 2500 ms.
    GameTime::SetRealtimeClock(nullptr);
    GameTime::Reset();
    const std::int64_t start = GameTime::GetMSTimeStamp();
    clock->Advance(2.5);
    EXPECT_EQ(GameTime::GetMSTimeStamp() - start, 2500);
    // Drops the base taken from this application's clock, which ends with the test.
    GameTime::Reset();
}

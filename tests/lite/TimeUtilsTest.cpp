/*
 * Checks calendar arithmetic, format tokens and the conversions between Unix time, UTC, local time
 * and server time. Tests that need a fixed present set fakeNow, in ticks, and then hand fakeClock
 * to TimeUtils; moving fakeNow afterwards moves time. Tests that need a certain local zone hold a
 * ZoneGuard, which changes TZ for the whole process. The clock, the offset and the server zone are
 * static state, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "LogCapture.h"
#include "velmo_lite/Utils/TimeUtils.h"

using namespace Tech::Velmo::Utils;

namespace {

// Sets TZ for the test and restores it after.
class ZoneGuard {
public:
    // tzset makes the C library read TZ again; without it local conversions could keep using the
    // former zone.
    explicit ZoneGuard(const char* zone) {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned. hadOld_ tells an unset variable from one that was set but empty.
        if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was not set before is removed rather than set to an empty text, since an
    // empty TZ and a missing TZ select different zones.
    ~ZoneGuard() {
        if (hadOld_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool hadOld_ = false;
};

// Ticks of 100 ns counted from 0001-01-01. TearDown does not reset it, so a test assigns it before
// installing fakeClock.
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

class TimeUtilsTest : public ::testing::Test {
protected:
    // Runs even when an assertion ended the test early, so neither a fake clock nor an offset
    // reaches the next test.
    void TearDown() override {
        TimeUtils::SetClock(nullptr);
        TimeUtils::TIME_MS_OFFSET = 0;
        TimeUtils::ClearServerTimezone();
    }
    // Unix ms of a UTC calendar time.
    static std::int64_t utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        // One millisecond is 10000 ticks. One second after the origin is 10,000,000 ticks past
        // ORIGIN_TIME, which gives 1000.
        return (DateTime::FromParts(y, mo, d, h, mi, s, 0, DateTimeKind::Utc).Ticks() - TimeUtils::ORIGIN_TIME) / 10000;
    }
    // The parts are wall-clock values in the zone that TZ names, so the ZoneGuard must still be
    // alive when the result is converted.
    static DateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return DateTime::FromParts(y, mo, d, h, mi, s, 0, DateTimeKind::Local);
    }
};

}  // namespace

TEST_F(TimeUtilsTest, CalendarArithmetic) {
    // A leap day close to midnight, so a mistake in the month lengths or a carry between fields
    // shows up.
    const DateTime t = DateTime::FromParts(2024, 2, 29, 23, 59, 58, 123, DateTimeKind::Utc);
    EXPECT_EQ(t.Year(), 2024);
    EXPECT_EQ(t.Month(), 2);
    EXPECT_EQ(t.Day(), 29);
    EXPECT_EQ(t.Hour(), 23);
    EXPECT_EQ(t.Minute(), 59);
    EXPECT_EQ(t.Second(), 58);
    EXPECT_EQ(t.Millisecond(), 123);
    // Days of the week count from Sunday as 0, which makes Thursday 4 and Saturday 6.
    EXPECT_EQ(t.DayOfWeek(), 4);  // a Thursday
    EXPECT_EQ(DateTime::FromParts(1970, 1, 1).Ticks(), TimeUtils::ORIGIN_TIME);
    EXPECT_EQ(DateTime::FromParts(1, 1, 1).Ticks(), 0);
    // A time before 1970 lies on the negative side of the Unix origin, and its hour must still
    // come out as 23.
    EXPECT_EQ(DateTime::FromParts(1969, 12, 31, 23, 0, 0).Hour(), 23);
    EXPECT_EQ(DateTime::FromParts(2024, 13, 1).Month(), 1);  // rolls into the next year
}

TEST_F(TimeUtilsTest, FormatTokens) {
    // Every field from the month down to the second is a single digit, so padded tokens such as MM
    // and plain ones such as M give different text.
    const DateTime t = DateTime::FromParts(2009, 6, 5, 7, 8, 9, 45, DateTimeKind::Utc);
    // FFF drops trailing zeros only, and 045 has none, so it prints the same as fff. Quoted text
    // and a character after a backslash are copied literally, and K prints Z because the kind is
    // Utc.
    const std::pair<std::string_view, const char*> cases[] = {
        {TimeUtils::FMT_YMD, "20090605"},
        {TimeUtils::FMT_HMS, "070809"},
        {TimeUtils::FMT_YMD_HMS, "20090605_070809"},
        {TimeUtils::FMT_DATE, "2009/06/05"},
        {TimeUtils::FMT_TIME, "07:08:09"},
        {TimeUtils::FMT_DATE_TIME, "2009/06/05 07:08:09"},
        {"yy-M-d H:m:s", "09-6-5 7:8:9"},
        {"MMM MMMM ddd dddd", "Jun June Fri Friday"},
        {"hh:mm tt", "07:08 AM"},
        {"ss.fff ss.FFF", "09.045 09.045"},
        {"'yyyy' \\H [x]", "yyyy H [x]"},
        {"K", "Z"},
    };
    for (const auto& [format, text] : cases) EXPECT_EQ(t.ToString(format), text) << format;
    EXPECT_EQ(DateTime::FromParts(2009, 6, 5, 19, 0, 0).ToString("h tt"), "7 PM");
}

TEST_F(TimeUtilsTest, AdjustedClockFollowsTheServer) {
    fakeNow = DateTime::FromParts(2024, 5, 1, 12, 0, 0, 0, DateTimeKind::Utc).Ticks();
    TimeUtils::SetClock(&fakeClock);
    const std::int64_t device = utcMs(2024, 5, 1, 12);
    EXPECT_EQ(TimeUtils::GetMSTimeStamp(), device);

    // Stores the server time less the device time, here 90000 ms, and later readings add it to the
    // running clock.
    TimeUtils::AdjustMSTime(device + 90000);
    EXPECT_EQ(TimeUtils::TIME_MS_OFFSET.load(), 90000);
    fakeNow += 2500 * 10000;  // 2.5 s pass
    EXPECT_EQ(TimeUtils::GetMSTimeStamp(), device + 90000 + 2500);
    // The sum is 92.5 s past a whole second and the division keeps 92. UtcNow below carries no
    // correction and stands 2.5 s past device, so the difference there is 92 - 2.5 = 89.5 s.
    EXPECT_EQ(TimeUtils::GetTimeStamp(), static_cast<std::int32_t>((device + 92500) / 1000));
    // The correction applies to any date passed in; the converters do not remove it.
    EXPECT_EQ(TimeUtils::GetMSTimeStamp(TimeUtils::MSTimeStamp2UTC(device)), device + 90000);
    EXPECT_EQ(TimeUtils::MSTimeStamp2UTC(device).Ticks(), DateTime::FromParts(2024, 5, 1, 12, 0, 0).Ticks());
    // Whole seconds: the correction less the truncated half second.
    EXPECT_EQ(TimeUtils::TimeStamp2UTC(TimeUtils::GetTimeStamp()).Ticks() - DateTime::UtcNow().Ticks(),
              89500 * DateTime::TicksPerMillisecond);
}

TEST_F(TimeUtilsTest, ServerZoneIsAFixedOffset) {
    EXPECT_FALSE(TimeUtils::ServerTimezone().has_value());
    const std::int64_t ms = utcMs(2024, 7, 1, 22, 30);
    // With no server zone set, server time equals UTC.
    EXPECT_EQ(TimeUtils::MSTimeStamp2Server(ms).Ticks(), TimeUtils::MSTimeStamp2UTC(ms).Ticks());
    // With an argument this sets the offset in seconds, and without one it reads it back.
    TimeUtils::ServerTimezoneOffset(8 * 3600);
    EXPECT_EQ(TimeUtils::ServerTimezoneOffset(), 8 * 3600);
    ASSERT_TRUE(TimeUtils::ServerTimezone().has_value());
    EXPECT_EQ(TimeUtils::ServerTimezone()->Id, "ServerTimezone");
    EXPECT_EQ(TimeUtils::ServerTimezone()->StandardName, "ServerTimezone");
    // 22:30 UTC plus 8 hours is 06:30 on the next day, so the date has to roll over too.
    const DateTime server = TimeUtils::MSTimeStamp2Server(ms);
    // The kind stays Utc although the ticks are shifted by the offset, so this value is for
    // display and not for converting again.
    EXPECT_EQ(server.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(server.ToString(TimeUtils::FMT_DATE_TIME), "2024/07/02 06:30:00");
    EXPECT_EQ(TimeUtils::GetServerTimeStr(TimeUtils::FMT_DATE_TIME, ms), "2024/07/02 06:30:00");
    // This overload takes whole seconds and ignores the server offset, so it still prints the UTC
    // time.
    EXPECT_EQ(TimeUtils::GetTimeStr(TimeUtils::FMT_DATE_TIME, static_cast<std::int32_t>(ms / 1000)),
              "2024/07/01 22:30:00");
}

TEST_F(TimeUtilsTest, NonPositiveTimeStampMeansNow) {
    fakeNow = DateTime::FromParts(2030, 1, 2, 3, 4, 5, 0, DateTimeKind::Utc).Ticks();
    TimeUtils::SetClock(&fakeClock);
    EXPECT_EQ(TimeUtils::GetTimeStr(TimeUtils::FMT_DATE_TIME), "2030/01/02 03:04:05");
    // 999 ms holds no whole second, so it is answered with the present just like a missing stamp.
    EXPECT_EQ(TimeUtils::GetTimeStr(TimeUtils::FMT_DATE_TIME, std::int64_t{999}), "2030/01/02 03:04:05");
    ZoneGuard zone("Asia/Tokyo");
    // Tokyo is 9 hours ahead of UTC, so 03:04:05 becomes 12:04:05.
    EXPECT_EQ(TimeUtils::GetLocalTimeStr(TimeUtils::FMT_DATE_TIME, -5), "2030/01/02 12:04:05");
}

TEST_F(TimeUtilsTest, LocalConversionFollowsDaylightSaving) {
    ZoneGuard zone("Europe/Berlin");
    // Summer: +2 h; winter: +1 h.
    EXPECT_EQ(TimeUtils::MSTimeStamp2Local(utcMs(2024, 7, 1, 10)).Hour(), 12);
    EXPECT_EQ(TimeUtils::MSTimeStamp2Local(utcMs(2024, 1, 1, 10)).Hour(), 11);
    EXPECT_EQ(TimeUtils::MSTimeStamp2Local(utcMs(2024, 1, 1)).Kind(), DateTimeKind::Local);
    // Round trip through local time.
    EXPECT_EQ(TimeUtils::GetDayZeroMSTimeStamp(local(2024, 7, 1, 15)), utcMs(2024, 6, 30, 22));
    // 2024-03-31 02:30 does not exist; 2024-10-27 02:30 happens twice: both read as standard time.
    EXPECT_EQ(local(2024, 3, 31, 2, 30).ToUniversalTime().Ticks(),
              DateTime::FromParts(2024, 3, 31, 1, 30, 0).Ticks());
    // Standard time is +1 h, so 02:30 is 01:30 UTC; read as summer time it would be 00:30 UTC.
    EXPECT_EQ(local(2024, 10, 27, 2, 30).ToUniversalTime().Ticks(),
              DateTime::FromParts(2024, 10, 27, 1, 30, 0).Ticks());
    // The printed offset must agree with the conversion above: the repeated hour shows the
    // standard offset, a July date the summer one.
    EXPECT_EQ(local(2024, 10, 27, 2, 30).ToString("zzz"), "+01:00");
    EXPECT_EQ(local(2024, 7, 27, 2, 30).ToString("zzz"), "+02:00");
}

TEST_F(TimeUtilsTest, DayAndWeekBoundaries) {
    ZoneGuard zone("Europe/Berlin");
    // 2024-03-30 is a Saturday; the clocks go forward on Sunday 31st.
    EXPECT_EQ(local(2024, 3, 30).DayOfWeek(), 6);
    // The week ends at the midnight that begins Sunday. That midnight is still in winter time,
    // hence 23:00 UTC on Saturday.
    EXPECT_EQ(TimeUtils::GetWeekEndMSTimeStamp(local(2024, 3, 30, 23)), utcMs(2024, 3, 30, 23));
    // Sunday already belongs to the new week, which ends on April 7 at 00:00 summer time. The week
    // is 167 hours long, so adding seven times 24 hours would miss by one.
    EXPECT_EQ(TimeUtils::GetWeekEndMSTimeStamp(local(2024, 3, 31)), utcMs(2024, 4, 6, 22));
    // The day after the change: midnight is still at 22:00 UTC the day before.
    EXPECT_EQ(TimeUtils::GetDayZeroMSTimeStamp(local(2024, 4, 1, 12)), utcMs(2024, 3, 31, 22));
    // Noon on this day is at +2 h but its midnight was at +1 h, so the offset has to be taken at
    // midnight and not at the time passed in.
    EXPECT_EQ(TimeUtils::GetDayZeroMSTimeStamp(local(2024, 3, 31, 12)), utcMs(2024, 3, 30, 23));
    EXPECT_EQ(TimeUtils::GetDayZeroTimeStamp(local(2024, 3, 31, 12)),
              static_cast<std::int32_t>(utcMs(2024, 3, 30, 23) / 1000));
    // Week end from a weekday in summer.
    EXPECT_EQ(TimeUtils::GetWeekEndMSTimeStamp(local(2024, 7, 3, 9)), utcMs(2024, 7, 6, 22));
    // A UTC date is answered in UTC.
    EXPECT_EQ(TimeUtils::GetDayZeroMSTimeStamp(TimeUtils::MSTimeStamp2UTC(utcMs(2024, 7, 3, 9))), utcMs(2024, 7, 3));
}

TEST_F(TimeUtilsTest, TodayZeroUsesTheServerClockWhenAdjusted) {
    ZoneGuard zone("Europe/Berlin");
    fakeNow = DateTime::FromParts(2024, 7, 1, 21, 30, 0, 0, DateTimeKind::Utc).Ticks();  // 23:30 in Berlin
    TimeUtils::SetClock(&fakeClock);
    EXPECT_EQ(TimeUtils::GetTodayZeroMSTimeStamp(), utcMs(2024, 6, 30, 22));
    // 23:00 UTC is 01:00 on July 2 in Berlin, so today becomes July 2 and its midnight is 22:00
    // UTC on July 1.
    TimeUtils::AdjustMSTime(utcMs(2024, 7, 1, 23));  // the server is already past midnight
    EXPECT_EQ(TimeUtils::GetTodayZeroMSTimeStamp(), utcMs(2024, 7, 1, 22));
    EXPECT_EQ(TimeUtils::GetTodayZeroTimeStamp(), static_cast<std::int32_t>(utcMs(2024, 7, 1, 22) / 1000));
}

TEST_F(TimeUtilsTest, NextMoment) {
    ZoneGuard zone("Europe/Berlin");
    EXPECT_EQ(TimeUtils::GetNextMSTimeStamp(local(2024, 7, 1, 4, 59, 59), 5, 0, 0), utcMs(2024, 7, 1, 3));
    // A time exactly at the asked moment counts as past, so the answer is the next day and a
    // caller cannot get its own time back.
    EXPECT_EQ(TimeUtils::GetNextMSTimeStamp(local(2024, 7, 1, 5), 5, 0, 0), utcMs(2024, 7, 2, 3));
    // Across the change to summer time, the next 05:00 is 05:00 by the clock, 23 hours later.
    EXPECT_EQ(TimeUtils::GetNextMSTimeStamp(local(2024, 3, 30, 6), 5, 0, 0), utcMs(2024, 3, 31, 3));
    // 05:00 on the 27th is in winter time, so it is 04:00 UTC. Adding 24 hours to 05:00 on the
    // 26th would give 03:00 UTC.
    EXPECT_EQ(TimeUtils::GetNextMSTimeStamp(local(2024, 10, 26, 6), 5, 0, 0), utcMs(2024, 10, 27, 4));
}

TEST_F(TimeUtilsTest, EndTicksLogsElapsedMilliseconds) {
    velmo::test::LogCapture capture;
    Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    const std::int64_t start = TimeUtils::StartTicks();
    // The start is moved back by 155000 ticks, which is 15.5 ms, so the elapsed time has a known
    // lower bound without sleeping.
    const std::int64_t end = TimeUtils::EndTicks(start - 15 * 10000 - 5000, "load");
    EXPECT_GE(end, start);
    ASSERT_EQ(capture.records.size(), 1u);
    const std::string& msg = capture.records[0].msg;
    EXPECT_EQ(msg.rfind("load ", 0), 0u);
    EXPECT_EQ(msg.substr(msg.size() - 2), "ms");
    // The number follows the five characters of "load ", and stod stops at the first character
    // that is not part of it. Only a lower bound is checked because real time passes between the
    // two calls.
    EXPECT_GE(std::stod(msg.substr(5)), 15.5);
}

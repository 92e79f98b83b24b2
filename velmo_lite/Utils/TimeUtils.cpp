/*
 * Keeps a corrected millisecond clock and converts between Unix time stamps, date-times and text.
 * Readings start at UtcNowTicks, are rebased from 100 ns ticks to the Unix epoch, and gain
 * TIME_MS_OFFSET, which AdjustMSTime must have set for the correction to take effect. The day and
 * week functions do calendar steps on the date first and convert to UTC last. The clock override,
 * the correction and the server zone are process-wide atomics, so each load is whole, but two
 * loads may straddle a change.
 */
#include "velmo_lite/Utils/TimeUtils.h"

#include <fmt/format.h>

#include <chrono>

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Utils {

using Logger::Log;

std::atomic<std::int64_t> TimeUtils::TIME_MS_OFFSET{0};
std::atomic<std::int64_t> TimeUtils::_ServerTimezoneOffsetTicks{0};
std::atomic<bool> TimeUtils::hasServerTimezone{false};
std::atomic<TimeUtils::ClockFn> TimeUtils::clock{nullptr};

namespace {
// Nanoseconds divided by 100 give 100 ns ticks, which are then moved from the Unix epoch to the
// tick origin.
std::int64_t systemUtcTicks() {
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    return TimeUtils::ORIGIN_TIME + duration_cast<nanoseconds>(sinceEpoch).count() / 100;
}

// Reads the ticks as they stand, so callers must convert to UTC first. 25000 ticks past
// ORIGIN_TIME give 2 ms, the fraction being cut.
std::int64_t msOf(const DateTime& utc) { return (utc.Ticks() - TimeUtils::ORIGIN_TIME) / 10000; }
}  // namespace

std::int32_t TimeUtils::ServerTimezoneOffset() {
    return static_cast<std::int32_t>(_ServerTimezoneOffsetTicks.load() / 10000000);
}

void TimeUtils::ServerTimezoneOffset(std::int32_t seconds) {
    // The offset goes in before the flag, so a reader that sees the flag set does not pick up the
    // offset from before the first call. 3600 seconds are stored as 36000000000 ticks.
    _ServerTimezoneOffsetTicks.store(static_cast<std::int64_t>(seconds) * 10000000);
    hasServerTimezone.store(true);
}

std::optional<FixedTimeZone> TimeUtils::ServerTimezone() {
    if (!hasServerTimezone.load()) return std::nullopt;
    const std::string name(ServerTimezoneName);
    return FixedTimeZone{name, name, name, _ServerTimezoneOffsetTicks.load()};
}

void TimeUtils::ClearServerTimezone() {
    // The flag drops first, so that later readers already take the no-zone path when the offset is
    // zeroed.
    hasServerTimezone.store(false);
    _ServerTimezoneOffsetTicks.store(0);
}

void TimeUtils::SetClock(ClockFn utcNowTicks) { clock.store(utcNowTicks); }

std::int64_t TimeUtils::UtcNowTicks() {
    // One load serves both the test and the call; a second load could return null after a
    // concurrent SetClock(nullptr).
    const ClockFn fn = clock.load();
    return fn ? fn() : systemUtcTicks();
}

void TimeUtils::AdjustMSTime(std::int64_t unixTimeStamp) {
    // Measured against the uncorrected clock, so repeated adjustments replace each other instead
    // of adding up. Device at 1000000 ms and server at 1005000 ms store 5000.
    TIME_MS_OFFSET.store(unixTimeStamp - (UtcNowTicks() - ORIGIN_TIME) / 10000);
}

std::int64_t TimeUtils::GetMSTimeStamp() { return (UtcNowTicks() - ORIGIN_TIME) / 10000 + TIME_MS_OFFSET.load(); }

// Treats `time` as a reading of the device clock, hence the correction is added to it as well.
std::int64_t TimeUtils::GetMSTimeStamp(const DateTime& time) {
    return msOf(time.ToUniversalTime()) + TIME_MS_OFFSET.load();
}

std::int32_t TimeUtils::GetTimeStamp() { return static_cast<std::int32_t>(GetMSTimeStamp() / 1000); }

std::int32_t TimeUtils::GetTimeStamp(const DateTime& time) {
    return static_cast<std::int32_t>(GetMSTimeStamp(time) / 1000);
}

std::int64_t TimeUtils::GetTodayZeroMSTimeStamp() {
    // With a correction in force, the corrected clock decides which local day is today; near
    // midnight that can differ from the device's day.
    if (TIME_MS_OFFSET.load() != 0) return GetDayZeroMSTimeStamp(MSTimeStamp2Local(GetMSTimeStamp()));
    return GetDayZeroMSTimeStamp(DateTime::Now());
}

std::int32_t TimeUtils::GetTodayZeroTimeStamp() { return static_cast<std::int32_t>(GetTodayZeroMSTimeStamp() / 1000); }

// The correction is not added here: the result is the true UTC moment of that date's midnight.
std::int64_t TimeUtils::GetDayZeroMSTimeStamp(const DateTime& date) { return msOf(date.Date().ToUniversalTime()); }

std::int32_t TimeUtils::GetDayZeroTimeStamp(const DateTime& date) {
    return static_cast<std::int32_t>(GetDayZeroMSTimeStamp(date) / 1000);
}

std::int64_t TimeUtils::GetCurrentWeekEndMSTimeStamp() { return GetWeekEndMSTimeStamp(DateTime::Now()); }

// Gives the midnight at which Sunday begins: a DayOfWeek of 3 moves 4 days ahead.
std::int64_t TimeUtils::GetWeekEndMSTimeStamp(const DateTime& date) {
    // Calendar days, not 24-hour steps, so a daylight-saving change in the
    // week does not move the result off midnight.
    const DateTime sunday = date.Date().AddDays(7 - date.DayOfWeek());
    return msOf(sunday.ToUniversalTime());
}

std::int64_t TimeUtils::GetNextMSTimeStamp(const DateTime& date, int hour, int minute, int second) {
    const DateTime targetLocal =
        DateTime::FromParts(date.Year(), date.Month(), date.Day(), hour, minute, second, 0, date.Kind());
    const DateTime target = targetLocal.ToUniversalTime();
    const DateTime now = date.ToUniversalTime();
    // Strictly less, so a target equal to `date` counts as passed: from 10:00:00, asking for
    // 10:00:00 gives tomorrow's.
    if (now < target) return msOf(target);
    // The next calendar day at the same clock time: on a day that daylight
    // saving makes 23 or 25 hours long, adding 24 hours would miss it by an hour.
    const DateTime tomorrow =
        DateTime::FromParts(date.Year(), date.Month(), date.Day() + 1, hour, minute, second, 0, date.Kind());
    return msOf(tomorrow.ToUniversalTime());
}

DateTime TimeUtils::TimeStamp2UTC(std::int32_t timeStamp) {
    // Widened before multiplying, because the product would overflow 32 bits from 215 seconds on.
    return DateTime(ORIGIN_TIME + static_cast<std::int64_t>(timeStamp) * 10000000, DateTimeKind::Utc);
}

DateTime TimeUtils::MSTimeStamp2UTC(std::int64_t timeStamp) {
    return DateTime(ORIGIN_TIME + timeStamp * 10000, DateTimeKind::Utc);
}

DateTime TimeUtils::TimeStamp2Local(std::int32_t timeStamp) { return TimeStamp2UTC(timeStamp).ToLocalTime(); }

DateTime TimeUtils::MSTimeStamp2Local(std::int64_t timeStamp) { return MSTimeStamp2UTC(timeStamp).ToLocalTime(); }

DateTime TimeUtils::TimeStamp2Server(std::int32_t timeStamp) {
    const DateTime utc = TimeStamp2UTC(timeStamp);
    // Shifts the value itself, so the result reads as server wall-clock time and no longer marks
    // the same instant: stamp 0 with an offset of 3600 reads 01:00. Without a server zone it stays
    // UTC.
    return hasServerTimezone.load() ? utc.AddTicks(_ServerTimezoneOffsetTicks.load()) : utc;
}

DateTime TimeUtils::MSTimeStamp2Server(std::int64_t timeStamp) {
    const DateTime utc = MSTimeStamp2UTC(timeStamp);
    return hasServerTimezone.load() ? utc.AddTicks(_ServerTimezoneOffsetTicks.load()) : utc;
}

std::string TimeUtils::GetLocalTimeStr(std::string_view format, std::int32_t timeStamp) {
    if (timeStamp <= 0) timeStamp = GetTimeStamp();
    return TimeStamp2Local(timeStamp).ToString(format);
}

std::string TimeUtils::GetLocalTimeStr(std::string_view format, std::int64_t timeStamp) {
    // The cast selects the 32-bit overload; without it this function would call itself endlessly.
    // Values below 1000 ms become 0 and therefore print the current time.
    return GetLocalTimeStr(format, static_cast<std::int32_t>(timeStamp / 1000));
}

std::string TimeUtils::GetTimeStr(std::string_view format, std::int32_t timeStamp) {
    if (timeStamp <= 0) timeStamp = GetTimeStamp();
    return TimeStamp2UTC(timeStamp).ToString(format);
}

std::string TimeUtils::GetTimeStr(std::string_view format, std::int64_t timeStamp) {
    return GetTimeStr(format, static_cast<std::int32_t>(timeStamp / 1000));
}

std::string TimeUtils::GetServerTimeStr(std::string_view format, std::int32_t timeStamp) {
    if (timeStamp <= 0) timeStamp = GetTimeStamp();
    return TimeStamp2Server(timeStamp).ToString(format);
}

std::string TimeUtils::GetServerTimeStr(std::string_view format, std::int64_t timeStamp) {
    return GetServerTimeStr(format, static_cast<std::int32_t>(timeStamp / 1000));
}

std::int64_t TimeUtils::StartTicks() { return DateTime::Now().Ticks(); }

std::int64_t TimeUtils::EndTicks(std::int64_t startTime, std::string_view msg) {
    const std::int64_t now = DateTime::Now().Ticks();
    // Dividing as double keeps fractions: 25000 ticks are logged as 2.5. The returned reading can
    // serve as the start of the next measurement.
    Log::Debug("{0} {1}ms", msg, static_cast<double>(now - startTime) / 10000.0);
    return now;
}

}  // namespace Tech::Velmo::Utils

#pragma once
// A date-time: 100-nanosecond ticks since 0001-01-01 00:00:00 and a kind.
// Local time follows the process's time-zone rules (the TZ database, TZ
// variable included), so days on which daylight saving changes are 23 or 25
// hours long.

#include <cstdint>
#include <string>
#include <string_view>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

enum class DateTimeKind { Unspecified, Utc, Local };

class VELMO_LITE_API DateTime {
public:
    static constexpr std::int64_t TicksPerMillisecond = 10000;
    static constexpr std::int64_t TicksPerSecond = 10000000;
    static constexpr std::int64_t TicksPerDay = 864000000000;
    // 1970-01-01 00:00:00 in ticks.
    static constexpr std::int64_t UnixEpochTicks = 621355968000000000;

    constexpr DateTime() = default;
    constexpr DateTime(std::int64_t ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {}
    // A calendar date and clock time (month 1-12, day 1-31); out-of-range
    // fields roll over into the next unit.
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);

    // The device's clock, through TimeUtils' clock source.
    static DateTime UtcNow();
    static DateTime Now();

    constexpr std::int64_t Ticks() const { return ticks_; }
    constexpr DateTimeKind Kind() const { return kind_; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    // Sunday = 0 ... Saturday = 6.
    int DayOfWeek() const;
    // Ticks into the day (0 .. TicksPerDay - 1).
    std::int64_t TimeOfDayTicks() const;
    // Midnight of the same calendar day, same kind.
    DateTime Date() const;

    DateTime AddTicks(std::int64_t ticks) const { return DateTime(ticks_ + ticks, kind_); }
    DateTime AddMilliseconds(std::int64_t ms) const { return AddTicks(ms * TicksPerMillisecond); }
    DateTime AddSeconds(std::int64_t s) const { return AddTicks(s * TicksPerSecond); }
    DateTime AddDays(std::int64_t days) const { return AddTicks(days * TicksPerDay); }

    // UTC stays; local and unspecified convert with the zone's offset at that
    // local time. A local time that falls into a daylight-saving gap or
    // repeats in an overlap is read with the standard offset.
    DateTime ToUniversalTime() const;
    // Local stays; UTC and unspecified (read as UTC) convert to local time.
    DateTime ToLocalTime() const;

    // Custom date pattern: yyyy yy y, MM M MMM MMMM, dd d ddd dddd, HH H, hh h,
    // mm m, ss s, f.. F.. (fractions), tt t (AM/PM), z zz zzz (offset), K;
    // quoted text ('..' or ".."), and \x for a literal character; every other
    // character is copied. Names and separators are the invariant culture's.
    std::string ToString(std::string_view format) const;
    // "yyyy-MM-dd HH:mm:ss.fffffff" and the kind: a readable form for logs and tests.
    std::string ToString() const;

    friend constexpr bool operator==(const DateTime& a, const DateTime& b) { return a.ticks_ == b.ticks_; }
    friend constexpr auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks_ <=> b.ticks_; }


private:
    std::int64_t ticks_ = 0;
    DateTimeKind kind_ = DateTimeKind::Unspecified;
};

}  // namespace Tech::Velmo::Utils

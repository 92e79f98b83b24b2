/*
 * Turns tick counts into calendar fields, zone conversions and text, and calendar fields back into
 * ticks. No field is cached: each getter rebuilds the date from a day number counted from 1970,
 * using floor division so that moments before 1970 still fall on the right day. Conversion shifts
 * the ticks by the offset localtime_r reports and changes the kind; the offset itself is not kept,
 * so formatting a non-UTC value works it out again through the conversion to UTC. An unspecified
 * kind is read as local when going to UTC and as UTC when going to local.
 */
#include "velmo_lite/Utils/DateTime.h"

#include <fmt/format.h>

#include <ctime>

#include "velmo_lite/Utils/TimeUtils.h"

namespace Tech::Velmo::Utils {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 1970-01-01 becomes year 1969: era 4, year of era 369, day of year 306, day
    // of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, again with years that start in March, hence the shift of month and
// year at the end.
constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 gives 145999 / 365 = 399, where without it the result would be 400, one past the
    // range 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Rounds towards minus infinity, whereas / rounds towards zero: floorDiv(-1, 86400) is -1, not 0.
// The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a tick count.
std::int64_t unixDays(std::int64_t ticks) { return floorDiv(ticks - DateTime::UnixEpochTicks, DateTime::TicksPerDay); }

Civil civilOf(std::int64_t ticks) { return civilFromDays(unixDays(ticks)); }

struct ZoneInfo {
    std::int64_t offset;  // seconds east of UTC
    bool dst;
};

// Expects a true UTC second count, not a local clock reading. If localtime_r fails, the zone
// counts as UTC; an unknown daylight-saving flag (negative) counts as standard time.
ZoneInfo zoneAt(std::int64_t unixSeconds) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {0, false};
    return {tm.tm_gmtoff, tm.tm_isdst > 0};
}

constexpr const char* MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
// Indexed by DayOfWeek, so Sunday must stay first; the first three letters serve as the short
// form.
constexpr const char* DayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int millisecond,
                             DateTimeKind kind) {
    // Normalise the month so that callers may step past December.
    std::int64_t y = year;
    std::int64_t m = month - 1;
    // Month 14 of 2023 gives m = 13, so one year is added and February 2024 remains; month 0 gives
    // -1 and becomes December of the year before.
    y += floorDiv(m, 12);
    m -= floorDiv(m, 12) * 12;
    // The day is added to the first of the month, so 32 January becomes 1 February and day 0 the
    // last day of the previous month.
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(m + 1), 1) + (day - 1);
    const std::int64_t ticks = UnixEpochTicks + days * TicksPerDay + hour * 36000000000LL +
                               minute * 600000000LL + second * TicksPerSecond + millisecond * TicksPerMillisecond;
    return DateTime(ticks, kind);
}

DateTime DateTime::UtcNow() { return DateTime(TimeUtils::UtcNowTicks(), DateTimeKind::Utc); }

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

int DateTime::Year() const { return static_cast<int>(civilOf(ticks_).year); }
int DateTime::Month() const { return static_cast<int>(civilOf(ticks_).month); }
int DateTime::Day() const { return static_cast<int>(civilOf(ticks_).day); }
// Not negative, since unixDays rounds down: one tick before 1970 is day -1 and gives 863999999999.
std::int64_t DateTime::TimeOfDayTicks() const { return ticks_ - UnixEpochTicks - unixDays(ticks_) * TicksPerDay; }
int DateTime::Hour() const { return static_cast<int>(TimeOfDayTicks() / 36000000000LL); }
int DateTime::Minute() const { return static_cast<int>(TimeOfDayTicks() / 600000000LL % 60); }
int DateTime::Second() const { return static_cast<int>(TimeOfDayTicks() / TicksPerSecond % 60); }
int DateTime::Millisecond() const { return static_cast<int>(TimeOfDayTicks() / TicksPerMillisecond % 1000); }
int DateTime::DayOfWeek() const {
    // 1970-01-01 was a Thursday.
    const std::int64_t d = unixDays(ticks_) + 4;
    return static_cast<int>(d - floorDiv(d, 7) * 7);
}
DateTime DateTime::Date() const { return DateTime(ticks_ - TimeOfDayTicks(), kind_); }

DateTime DateTime::ToUniversalTime() const {
    if (kind_ == DateTimeKind::Utc) return *this;
    const std::int64_t localSeconds = floorDiv(ticks_ - UnixEpochTicks, TicksPerSecond);
    // Transitions are far more than a day apart, so the offsets a day before
    // and a day after are the only candidates.
    const ZoneInfo before = zoneAt(localSeconds - 86400);
    const ZoneInfo after = zoneAt(localSeconds + 86400);
    // An offset fits when the instant it leads to really has that offset.
    auto fits = [&](const ZoneInfo& z) { return zoneAt(localSeconds - z.offset).offset == z.offset; };
    const bool beforeFits = fits(before);
    const bool afterFits = before.offset != after.offset && fits(after);
    std::int64_t offset;
    if (beforeFits && afterFits) {
        // With a clock going from +2 back to +1 hours, 02:30 fits both; the offset before is
        // daylight time, so +1 is taken and the result is 01:30 UTC.
        offset = !before.dst ? before.offset : after.offset;  // repeated hour: standard time
    } else if (beforeFits) {
        offset = before.offset;
    } else if (afterFits) {
        offset = after.offset;
    } else {
        // With a clock jumping from +1 to +2 at 02:00, 02:30 fits neither; +1 gives 01:30 UTC,
        // which converts back to 03:30 local.
        offset = !before.dst ? before.offset : after.offset;  // skipped hour: standard offset
    }
    return DateTime(ticks_ - offset * TicksPerSecond, DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
    if (kind_ == DateTimeKind::Local) return *this;
    const std::int64_t unixSeconds = floorDiv(ticks_ - UnixEpochTicks, TicksPerSecond);
    return DateTime(ticks_ + zoneAt(unixSeconds).offset * TicksPerSecond, DateTimeKind::Local);
}

std::string DateTime::ToString(std::string_view format) const {
    const Civil c = civilOf(ticks_);
    const std::int64_t tod = TimeOfDayTicks();
    const int hour = static_cast<int>(tod / 36000000000LL);
    std::string out;
    out.reserve(format.size() + 8);
    std::size_t i = 0;
    auto runOf = [&](char ch) {
        std::size_t n = 0;
        while (i + n < format.size() && format[i + n] == ch) ++n;
        return n;
    };
    auto offsetSeconds = [&]() -> std::int64_t {
        if (kind_ == DateTimeKind::Utc) return 0;
        return (ticks_ - ToUniversalTime().Ticks()) / TicksPerSecond;
    };
    while (i < format.size()) {
        const char ch = format[i];
        std::size_t n = 1;
        switch (ch) {
            case 'y': {
                n = runOf(ch);
                const std::int64_t y = c.year;
                if (n <= 2) out += fmt::format("{:0{}}", y % 100, n);
                else out += fmt::format("{:0{}}", y, n);
                break;
            }
            case 'M':
                n = runOf(ch);
                if (n <= 2) out += fmt::format("{:0{}}", c.month, n);
                else if (n == 3) out += std::string_view(MonthNames[c.month - 1], 3);
                else out += MonthNames[c.month - 1];
                break;
            case 'd':
                n = runOf(ch);
                if (n <= 2) out += fmt::format("{:0{}}", c.day, n);
                else if (n == 3) out += std::string_view(DayNames[DayOfWeek()], 3);
                else out += DayNames[DayOfWeek()];
                break;
            case 'H':
                n = runOf(ch);
                out += fmt::format("{:0{}}", hour, n > 2 ? 2 : n);
                break;
            case 'h': {
                n = runOf(ch);
                const int h12 = hour % 12 == 0 ? 12 : hour % 12;
                out += fmt::format("{:0{}}", h12, n > 2 ? 2 : n);
                break;
            }
            case 'm':
                n = runOf(ch);
                out += fmt::format("{:0{}}", Minute(), n > 2 ? 2 : n);
                break;
            case 's':
                n = runOf(ch);
                out += fmt::format("{:0{}}", Second(), n > 2 ? 2 : n);
                break;
            case 'f':
            case 'F': {
                n = runOf(ch);
                // A tick is the seventh decimal of a second, so at most seven digits exist; the
                // division below cuts without rounding, and 1234567 with fff prints 123.
                const std::size_t digits = n > 7 ? 7 : n;
                std::int64_t frac = tod % TicksPerSecond;
                for (std::size_t k = digits; k < 7; ++k) frac /= 10;
                std::string text = fmt::format("{:0{}}", frac, digits);
                if (ch == 'F') {
                    while (!text.empty() && text.back() == '0') text.pop_back();
                    // F drops trailing zeros, and the point before them if nothing is left: ss.FFF
                    // on a whole second prints only the seconds.
                    if (text.empty() && !out.empty() && out.back() == '.') out.pop_back();
                }
                out += text;
                break;
            }
            case 't':
                n = runOf(ch);
                out += n == 1 ? (hour < 12 ? "A" : "P") : (hour < 12 ? "AM" : "PM");
                break;
            case 'z': {
                n = runOf(ch);
                const std::int64_t off = offsetSeconds();
                const char sign = off < 0 ? '-' : '+';
                // Split into sign and magnitude so the minutes come out positive: -12600 prints
                // -03:30 for zzz.
                const std::int64_t a = off < 0 ? -off : off;
                if (n == 1) out += fmt::format("{}{}", sign, a / 3600);
                else if (n == 2) out += fmt::format("{}{:02}", sign, a / 3600);
                else out += fmt::format("{}{:02}:{:02}", sign, a / 3600, a / 60 % 60);
                break;
            }
            case 'K':
                if (kind_ == DateTimeKind::Utc) {
                    out += 'Z';
                } else if (kind_ == DateTimeKind::Local) {
                    const std::int64_t off = offsetSeconds();
                    const std::int64_t a = off < 0 ? -off : off;
                    out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
                }
                break;
            case '\'':
            case '"': {
                // A missing closing quote takes the rest of the pattern; n counts the quotes,
                // though they are not printed.
                std::size_t j = i + 1;
                while (j < format.size() && format[j] != ch) {
                    if (format[j] == '\\' && j + 1 < format.size()) ++j;
                    out += format[j];
                    ++j;
                }
                n = (j < format.size() ? j + 1 : j) - i;
                break;
            }
            // A backslash at the end of the pattern prints nothing.
            case '\\':
                if (i + 1 < format.size()) {
                    out += format[i + 1];
                    n = 2;
                }
                break;
            default:
                out += ch;
                break;
        }
        // Each case leaves in n the number of pattern characters it used; it is at least 1, so the
        // loop ends.
        i += n;
    }
    return out;
}

std::string DateTime::ToString() const {
    const char* kind = kind_ == DateTimeKind::Utc ? " UTC" : kind_ == DateTimeKind::Local ? " Local" : "";
    return ToString("yyyy-MM-dd HH:mm:ss.fffffff") + kind;
}

}  // namespace Tech::Velmo::Utils

#pragma once
// The millisecond clock with the server correction, day and week boundaries
// in local time, conversions between time stamps and date-times (UTC, local,
// server) and date-pattern formatting.
//
// "ms time stamp": signed 64-bit milliseconds since 1970-01-01 UTC;
// "time stamp": signed 32-bit seconds since then.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_lite/Export.h"
#include "velmo_lite/Utils/DateTime.h"

namespace Tech::Velmo::Utils {

// A time zone with one fixed offset and no daylight-saving rules.
struct VELMO_LITE_API FixedTimeZone {
    std::string Id;
    std::string DisplayName;
    std::string StandardName;
    std::int64_t BaseUtcOffsetTicks = 0;
};

class VELMO_LITE_API TimeUtils {
public:
    static constexpr std::int64_t ORIGIN_TIME = 621355968000000000;
    static constexpr std::int64_t OneHourMS = 3600000;
    static constexpr std::int64_t OneDayMS = 86400000;
    static constexpr std::int64_t OneWeekMS = 604800000;
    static constexpr std::string_view ServerTimezoneName = "ServerTimezone";
    static constexpr std::string_view FMT_YMD = "yyyyMMdd";
    static constexpr std::string_view FMT_HMS = "HHmmss";
    static constexpr std::string_view FMT_YMD_HMS = "yyyyMMdd_HHmmss";
    static constexpr std::string_view FMT_DATE = "yyyy/MM/dd";
    static constexpr std::string_view FMT_TIME = "HH:mm:ss";
    static constexpr std::string_view FMT_DATE_TIME = "yyyy/MM/dd HH:mm:ss";

    // Milliseconds that turn the device's UTC clock into the server's; set by AdjustMSTime.
    // Atomic because the persist thread reads it while the main thread may adjust.
    static std::atomic<std::int64_t> TIME_MS_OFFSET;

    // Server zone: seconds east of UTC. Setting it makes ServerTimezone a
    // fixed-offset zone named "ServerTimezone".
    static std::int32_t ServerTimezoneOffset();
    static void ServerTimezoneOffset(std::int32_t seconds);
    static std::optional<FixedTimeZone> ServerTimezone();
    // Forgets the server zone (the start-up state).
    static void ClearServerTimezone();

    // The device clock as UTC ticks. Tests may replace it; nullptr restores the system clock.
    using ClockFn = std::int64_t (*)();
    static void SetClock(ClockFn utcNowTicks);
    static std::int64_t UtcNowTicks();

    static void AdjustMSTime(std::int64_t unixTimeStamp);
    static std::int64_t GetMSTimeStamp();
    static std::int64_t GetMSTimeStamp(const DateTime& time);
    static std::int32_t GetTimeStamp();
    static std::int32_t GetTimeStamp(const DateTime& time);

    static std::int64_t GetTodayZeroMSTimeStamp();
    static std::int32_t GetTodayZeroTimeStamp();
    static std::int64_t GetDayZeroMSTimeStamp(const DateTime& date);
    static std::int32_t GetDayZeroTimeStamp(const DateTime& date);
    static std::int64_t GetCurrentWeekEndMSTimeStamp();
    static std::int64_t GetWeekEndMSTimeStamp(const DateTime& date);
    static std::int64_t GetNextMSTimeStamp(const DateTime& date, int hour, int minute, int second);

    static DateTime TimeStamp2UTC(std::int32_t timeStamp);
    static DateTime MSTimeStamp2UTC(std::int64_t timeStamp);
    static DateTime TimeStamp2Local(std::int32_t timeStamp);
    static DateTime MSTimeStamp2Local(std::int64_t timeStamp);
    static DateTime TimeStamp2Server(std::int32_t timeStamp);
    static DateTime MSTimeStamp2Server(std::int64_t timeStamp);

    // A time stamp <= 0 means now (corrected); the int64 forms take ms and divide by 1000 first.
    static std::string GetLocalTimeStr(std::string_view format, std::int32_t timeStamp = 0);
    static std::string GetLocalTimeStr(std::string_view format, std::int64_t timeStamp);
    static std::string GetTimeStr(std::string_view format, std::int32_t timeStamp = 0);
    static std::string GetTimeStr(std::string_view format, std::int64_t timeStamp);
    static std::string GetServerTimeStr(std::string_view format, std::int32_t timeStamp = 0);
    static std::string GetServerTimeStr(std::string_view format, std::int64_t timeStamp);

    static std::int64_t StartTicks();
    // Logs (Debug) `msg` and the milliseconds since `startTime`; returns local now in ticks.
    static std::int64_t EndTicks(std::int64_t startTime, std::string_view msg);

private:
    static std::atomic<std::int64_t> _ServerTimezoneOffsetTicks;
    static std::atomic<bool> hasServerTimezone;
    static std::atomic<ClockFn> clock;
};

}  // namespace Tech::Velmo::Utils

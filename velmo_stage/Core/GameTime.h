#pragma once
// The game's wall clock in epoch milliseconds: anchored once to the
// (server-corrected) system clock, then advanced by the engine's real time
// since start-up, so changing the device clock while the game runs does not
// move it. Adjust re-anchors it to the server's time. Main thread only.

#include <cstdint>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API GameTime {
public:
    // The epoch-millisecond value of the application's start; anchored on first use.
    static std::int64_t BaseTime();
    static std::int64_t LastMSTimeStamp();

    static std::int64_t GetMSTimeStamp();
    // GetMSTimeStamp(), plus one when it equals the previous result.
    static std::int64_t GetUniqueMSTimeStamp();
    static std::int32_t GetTimeStamp();
    // Local midnight at the start of the game clock's day.
    static std::int64_t GetTodayZeroMSTimeStamp();
    static std::int64_t GetTomorrowZeroMSTimeStamp();
    // The next local moment, strictly after now, whose clock reads hour:minute:second.
    static std::int64_t GetNextMSTimeStamp(int hour, int minute, int second);

    // Re-anchors to the server's `time` (epoch ms). A positive `triggerTime`
    // (TimeUtils' clock when the request was sent) allows half the round trip.
    // Moves of less than 5 s are ignored unless `force`.
    static void Adjust(std::int64_t time, std::int64_t triggerTime = 0, bool force = false);

    // Real time since start-up in seconds. Defaults to the host engine's real
    // time (a steady clock started with the process while no application
    // runs); tests may install their own. nullptr restores the default.
    using RealtimeFn = float (*)();
    static void SetRealtimeClock(RealtimeFn clock);
    // Forgets the anchor so the next use anchors again (tests).
    static void Reset();

private:
    static std::int64_t realtimeMs();
    static void ensureBase();
};

}  // namespace Tech::Velmo::Stage::Core

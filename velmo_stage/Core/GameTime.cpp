/*
 * Computes the current time in milliseconds as a base plus the real time elapsed since start-up.
 * The base is taken from the system clock on first use, so later changes to that clock do not move
 * the result; Adjust shifts the base to match a given time. The base and the last unique stamp are
 * static state shared by the callers, and methods that need the base anchor it first through
 * ensureBase.
 */
#include "velmo_stage/Core/GameTime.h"

#include <chrono>
#include <cstdlib>

#include "host/core/Application.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/TimeUtils.h"

namespace Tech::Velmo::Stage::Core {

using Tech::Velmo::Logger::Log;
using Tech::Velmo::Utils::TimeUtils;

namespace {
const auto processStart = std::chrono::steady_clock::now();

// The engine's real time since start-up; before an application exists
// (tools, early boot) a steady clock started with the process stands in.
float defaultRealtime() {
    if (Tech::Velmo::Host::Application::Current())
        return static_cast<float>(Tech::Velmo::Host::Time::RealtimeSinceStartup());
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - processStart).count();
}

GameTime::RealtimeFn realtimeClock = nullptr;
bool anchored = false;
std::int64_t baseTime = 0;
std::int64_t lastMSTimeStamp = 0;
}  // namespace

void GameTime::SetRealtimeClock(RealtimeFn clock) { realtimeClock = clock; }

// Keeps the clock set by SetRealtimeClock; the next call that needs the base anchors it again.
void GameTime::Reset() {
    anchored = false;
    baseTime = 0;
    lastMSTimeStamp = 0;
}

std::int64_t GameTime::realtimeMs() {
    const float seconds = realtimeClock ? realtimeClock() : defaultRealtime();
    // Single precision, truncated toward zero, as the engine reports it.
    return static_cast<std::int64_t>(seconds * 1000.0f);
}

void GameTime::ensureBase() {
    if (anchored) return;
    // With a system time of 1000000 and 2500 ms elapsed the base is 997500, so at 4000 ms elapsed
    // GetMSTimeStamp gives 1001500.
    baseTime = TimeUtils::GetMSTimeStamp() - realtimeMs();
    anchored = true;
}

std::int64_t GameTime::BaseTime() {
    ensureBase();
    return baseTime;
}

std::int64_t GameTime::LastMSTimeStamp() { return lastMSTimeStamp; }

std::int64_t GameTime::GetMSTimeStamp() {
    ensureBase();
    return baseTime + realtimeMs();
}

std::int64_t GameTime::GetUniqueMSTimeStamp() {
    std::int64_t now = GetMSTimeStamp();
    if (now == lastMSTimeStamp) ++now;
    lastMSTimeStamp = now;
    return now;
}

std::int32_t GameTime::GetTimeStamp() { return static_cast<std::int32_t>(GetMSTimeStamp() / 1000); }

std::int64_t GameTime::GetTodayZeroMSTimeStamp() {
    return TimeUtils::GetDayZeroMSTimeStamp(TimeUtils::MSTimeStamp2Local(GetMSTimeStamp()));
}

std::int64_t GameTime::GetTomorrowZeroMSTimeStamp() { return GetTodayZeroMSTimeStamp() + 86400000; }

std::int64_t GameTime::GetNextMSTimeStamp(int hour, int minute, int second) {
    return TimeUtils::GetNextMSTimeStamp(TimeUtils::MSTimeStamp2Local(GetMSTimeStamp()), hour, minute, second);
}

void GameTime::Adjust(std::int64_t time, std::int64_t triggerTime, bool force) {
    ensureBase();
    // Half the time since triggerTime is added as the one-way delay. It is measured on the system
    // clock, so triggerTime must come from that clock and not from GetMSTimeStamp of this class.
    // With time 1000000, a trigger 200 ms ago and 5000 ms elapsed, the new base is 1000000 + 100 -
    // 5000 = 995100.
    if (triggerTime > 0) triggerTime = (TimeUtils::GetMSTimeStamp() - triggerTime) / 2;
    const std::int64_t now = realtimeMs();
    const std::int64_t newBase = time + triggerTime - now;
    // Shifts under 5 seconds are ignored unless forced; one of exactly 5000 ms is applied.
    if (!force && std::llabs(baseTime - newBase) < 5000) return;
    Log::Debug("Adjust localtime : {0} -> {1} ({2}), Time : {3}, TriggerTime : {4}", baseTime, newBase,
               static_cast<float>(newBase - baseTime) / 1000.0f, time, triggerTime);
    baseTime = newBase;
}

}  // namespace Tech::Velmo::Stage::Core

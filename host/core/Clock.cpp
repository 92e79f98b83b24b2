/*
 * Two clocks that also pump an io_context while a caller waits for a deadline. The system clock
 * reads the platform's steady and wall clocks and blocks inside the io_context, whereas the manual
 * clock polls what is ready and then moves its own counter. Both log exceptions from handlers
 * instead of passing them on. Manual time is an atomic nanosecond count, to which wall time adds
 * an origin and a separate offset.
 */
#include "host/core/Clock.h"

#include <cmath>

#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

double SystemClock::Monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::Wall() const {
    return std::chrono::system_clock::now();
}

void SystemClock::WaitUntil(boost::asio::io_context& io, double deadline) {
    for (;;) {
        // Measured again on each pass, because a handler that throws ends run_for before the
        // deadline. A context that runs out of work counts as stopped, so the wait can return
        // early.
        double left = deadline - Monotonic();
        if (left <= 0 || io.stopped()) return;
        try {
            io.run_for(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(left)));
        } catch (const std::exception& e) {
            EngineLog::Error(std::string("Unhandled exception in a main-thread handler: ") + e.what());
        } catch (...) {
            EngineLog::Error("Unhandled exception in a main-thread handler");
        }
    }
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallOrigin) : wallOrigin_(wallOrigin) {}

double ManualClock::Monotonic() const {
    return static_cast<double>(nanos_.load()) / 1e9;
}

std::chrono::system_clock::time_point ManualClock::Wall() const {
    return wallOrigin_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::nanoseconds(nanos_.load() + wallOffsetNanos_.load()));
}

void ManualClock::WaitUntil(boost::asio::io_context& io, double deadline) {
    try {
        io.poll();
    } catch (const std::exception& e) {
        EngineLog::Error(std::string("Unhandled exception in a main-thread handler: ") + e.what());
    } catch (...) {
        EngineLog::Error("Unhandled exception in a main-thread handler");
    }
    // Read after the poll, since a handler may itself have advanced the clock.
    double left = deadline - Monotonic();
    if (left > 0) Advance(left);
}

void ManualClock::Advance(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative steps.
    if (!(seconds > 0)) return;
    nanos_.fetch_add(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

void ManualClock::SetWall(std::chrono::system_clock::time_point wall) {
    // The offset takes only the difference from the present wall time, leaving the monotonic count
    // untouched.
    auto current = Wall();
    wallOffsetNanos_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(wall - current).count());
}

}  // namespace Tech::Velmo::Host

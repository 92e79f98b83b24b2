#pragma once
// The host's clocks. Real time (monotonic seconds) drives frame deltas; the
// wall clock gives dates. Both come from one IClock so a test can step time
// exactly with a ManualClock while the loop stays the same.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API IClock {
public:
    virtual ~IClock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double Monotonic() const = 0;
    // The current date and time (UTC).
    virtual std::chrono::system_clock::time_point Wall() const = 0;
    // Runs ready handlers of `io` until Monotonic() reaches `deadline` or `io` is stopped.
    // A real clock sleeps inside the io_context; a manual clock runs what is
    // ready and then jumps to the deadline.
    virtual void WaitUntil(boost::asio::io_context& io, double deadline) = 0;
};

class VELMO_HOST_API SystemClock : public IClock {
public:
    double Monotonic() const override;
    std::chrono::system_clock::time_point Wall() const override;
    void WaitUntil(boost::asio::io_context& io, double deadline) override;
};

// Time moves only when told to. Safe to read from any thread.
class VELMO_HOST_API ManualClock : public IClock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point wallOrigin =
                             std::chrono::system_clock::time_point{std::chrono::seconds{1700000000}});

    double Monotonic() const override;
    std::chrono::system_clock::time_point Wall() const override;
    void WaitUntil(boost::asio::io_context& io, double deadline) override;

    // Moves both the monotonic and the wall clock forward.
    void Advance(double seconds);
    // Moves the wall clock alone (a user changing the device's date).
    void SetWall(std::chrono::system_clock::time_point wall);

private:
    std::atomic<std::int64_t> nanos_{0};
    std::atomic<std::int64_t> wallOffsetNanos_{0};
    std::chrono::system_clock::time_point wallOrigin_;
};

}  // namespace Tech::Velmo::Host

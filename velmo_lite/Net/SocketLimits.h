#pragma once
// How much a server lets its connections hold, and for how long an idle one
// stays open. A server shares one SocketBudget among its connections: each
// reports the bytes it holds (sends not yet written, received bytes not yet
// cut into messages), and a connection stops reading while its own unsent
// bytes or the server's total are over the limits.

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Net {

struct VELMO_LITE_API SocketLimits {
    // Reading a connection pauses while more than this waits to be sent on it.
    std::size_t MaxSendQueue = std::size_t{4} << 20;
    // Reading every connection pauses while all of them together hold more.
    std::size_t MaxBufferedBytes = std::size_t{256} << 20;
    // A connection without traffic for this long is closed; zero: never.
    std::chrono::milliseconds IdleTimeout{0};
};

// Runs on the connections' executor only; no locks.
class VELMO_LITE_API SocketBudget {
public:
    explicit SocketBudget(SocketLimits limits) : limits_(limits) {}

    const SocketLimits& Limits() const { return limits_; }
    std::size_t Held() const { return held_; }
    bool Full() const { return held_ > limits_.MaxBufferedBytes; }

    // A connection's holding went from `before` to `after` bytes. Dropping back
    // under the cap wakes every connection that paused for it.
    void Change(std::size_t before, std::size_t after) {
        held_ = held_ - before + after;
        if (after < before && !Full() && !waiters_.empty()) {
            auto waiters = std::move(waiters_);
            waiters_.clear();
            for (const auto& w : waiters)
                if (const auto timer = w.lock()) timer->cancel();
        }
    }
    // `wake` is cancelled once the total is under the cap again.
    void WakeWhenRoom(const std::shared_ptr<boost::asio::steady_timer>& wake) { waiters_.push_back(wake); }

private:
    SocketLimits limits_;
    std::size_t held_ = 0;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waiters_;
};

}  // namespace Tech::Velmo::Net

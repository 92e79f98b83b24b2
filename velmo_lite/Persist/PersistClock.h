#pragma once
// "now" of the persist queue in epoch milliseconds.

#include <chrono>
#include <cstdint>

namespace Tech::Velmo::Persist {

struct PersistClock {
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace Tech::Velmo::Persist

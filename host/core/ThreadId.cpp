/*
 * Numbers threads from a shared atomic counter, caching each number per thread.
 */
#include "host/core/ThreadId.h"

#include <atomic>

namespace Tech::Velmo::Host {

int CurrentThreadId() {
    static std::atomic<int> next{1};
    thread_local int id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

}  // namespace Tech::Velmo::Host

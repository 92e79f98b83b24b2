/*
 * Keeps a flat list of address ranges, each tagged with a module id, behind a reader-writer lock.
 * Add and Remove change the list under the exclusive lock and then publish its size in count_,
 * which the header's inline lookups read first so they can skip the lock when it is 0. Otherwise
 * find scans the list under the shared lock.
 */
#include "velmo_lite/Sys/ModuleCode.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace Tech::Velmo::Sys {

std::atomic<std::size_t> ModuleCode::count_{0};

namespace {
struct Images {
    std::shared_mutex lock;
    std::vector<std::pair<ModuleId, CodeRange>> ranges;
};
Images& images() {
    // Never destroyed: a registry may ask from a destructor at exit.
    static Images* const i = new Images();
    return *i;
}
}  // namespace

void ModuleCode::Add(ModuleId id, std::vector<CodeRange> ranges) {
    if (id == 0) return;
    auto& s = images();
    std::unique_lock write(s.lock);
    std::erase_if(s.ranges, [id](const auto& r) { return r.first == id; });
    // Empty or inverted ranges are dropped, so they never raise count_.
    for (const auto& r : ranges)
        if (r.End > r.Begin) s.ranges.emplace_back(id, r);
    count_.store(s.ranges.size(), std::memory_order_relaxed);
}

void ModuleCode::Remove(ModuleId id) {
    auto& s = images();
    std::unique_lock write(s.lock);
    std::erase_if(s.ranges, [id](const auto& r) { return r.first == id; });
    count_.store(s.ranges.size(), std::memory_order_relaxed);
}

ModuleId ModuleCode::find(const void* address) {
    if (!address) return 0;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    auto& s = images();
    std::shared_lock read(s.lock);
    for (const auto& [id, r] : s.ranges)
        if (a >= r.Begin && a < r.End) return id;
    return 0;
}

}  // namespace Tech::Velmo::Sys

#include "velmo_lite/Sys/RunContext.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Tech::Velmo::Sys {

std::atomic<RunContext*> RunContext::current_{nullptr};

RunContext::RunContext() = default;

RunContext::~RunContext() {
    // A module's undo steps still reach the services, so they go first.
    ModuleLedger::Process().ReleaseRun(this);
    Clear();
}

void RunContext::Clear() {
    for (;;) {
        std::pair<std::size_t, void (*)(void*)> last;
        {
            std::lock_guard lock(makeLock_);
            if (made_.empty()) break;
            last = made_.back();
            made_.pop_back();
        }
        // Unreachable before it goes: what its destructor sets off finds no
        // half-destroyed state (a fresh one made meanwhile goes in a later turn).
        void* object = slots_[last.first].exchange(nullptr, std::memory_order_acq_rel);
        last.second(object);
    }
}

std::vector<std::size_t> RunContext::ClearIf(const std::function<bool(const void* destroy)>& pick) {
    std::vector<std::size_t> emptied;
    for (;;) {
        std::pair<std::size_t, void (*)(void*)> next{0, nullptr};
        {
            std::lock_guard lock(makeLock_);
            for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
                const void* fn = nullptr;
                std::memcpy(&fn, &it->second, sizeof fn);
                if (!pick(fn)) continue;
                next = *it;
                made_.erase(std::next(it).base());
                break;
            }
        }
        if (!next.second) break;
        void* object = slots_[next.first].exchange(nullptr, std::memory_order_acq_rel);
        next.second(object);
        emptied.push_back(next.first);
    }
    return emptied;
}

namespace {
std::mutex& slotLock() {
    static std::mutex m;
    return m;
}
std::vector<std::size_t>& freeSlots() {
    static std::vector<std::size_t> free;
    return free;
}
}  // namespace

void RunContext::RecycleSlots(const std::vector<std::size_t>& slots) {
    std::lock_guard lock(slotLock());
    for (std::size_t s : slots)
        if (std::find(freeSlots().begin(), freeSlots().end(), s) == freeSlots().end()) freeSlots().push_back(s);
}

RunContext* RunContext::Install(RunContext* ctx) {
    RunContext* previous = current_.exchange(ctx ? ctx : &standalone(), std::memory_order_acq_rel);
    return previous == &standalone() ? nullptr : previous;
}

RunContext* RunContext::Installed() {
    RunContext* c = current_.load(std::memory_order_acquire);
    return c == &standalone() ? nullptr : c;
}

std::size_t RunContext::nextSlot() {
    std::lock_guard lock(slotLock());
    // Slots that an unloaded module's state types held come first.
    if (!freeSlots().empty()) {
        const std::size_t slot = freeSlots().back();
        freeSlots().pop_back();
        return slot;
    }
    static std::size_t next = 0;
    const std::size_t slot = next++;
    if (slot >= kMaxServices) throw std::logic_error("RunContext: more service states than kMaxServices");
    return slot;
}

RunContext& RunContext::standalone() {
    // Never destroyed: a tool's persist worker may still be finishing at exit.
    static RunContext* const ctx = [] {
        auto* made = new RunContext();
        // From now on Current() is one read; an engine installed meanwhile stays current.
        RunContext* expected = nullptr;
        current_.compare_exchange_strong(expected, made, std::memory_order_acq_rel);
        return made;
    }();
    return *ctx;
}

void* RunContext::make(std::size_t slot, Made (*create)()) {
    std::lock_guard lock(makeLock_);
    if (void* p = slots_[slot].load(std::memory_order_relaxed)) return p;
    Made made = create();
    slots_[slot].store(made.object, std::memory_order_release);
    made_.emplace_back(slot, made.destroy);
    return made.object;
}

std::size_t RunContext::ServiceCount() const {
    std::lock_guard lock(makeLock_);
    return made_.size();
}

}  // namespace Tech::Velmo::Sys

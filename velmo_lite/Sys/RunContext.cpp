#include "velmo_lite/Sys/RunContext.h"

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

RunContext* RunContext::Install(RunContext* ctx) {
    RunContext* previous = current_.exchange(ctx ? ctx : &standalone(), std::memory_order_acq_rel);
    return previous == &standalone() ? nullptr : previous;
}

RunContext* RunContext::Installed() {
    RunContext* c = current_.load(std::memory_order_acquire);
    return c == &standalone() ? nullptr : c;
}

std::size_t RunContext::nextSlot() {
    static std::atomic<std::size_t> next{0};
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

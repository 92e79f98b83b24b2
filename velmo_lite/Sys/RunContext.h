#pragma once
// The state of one run of the framework: the message bus's dispatcher and the
// state of every other service, each made on first use and destroyed with the
// context, newest first. What game modules registered in the run (see
// ModuleLedger) is undone before the services go.
//
// The engine's context (Stage::Core::EngineContext) owns one per host
// application and installs it for the run; code that runs without an engine
// (the tool, tests of this library alone) uses the process's standalone
// context, made on first use and never destroyed.
//
// Reaching the current context is one pointer read; a service's state is one
// more, at a fixed index. Install and uninstall on the main thread while no
// other thread uses the framework; other threads may read services' state.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Sys/ModuleLedger.h"

namespace Tech::Velmo::Sys {

class VELMO_LITE_API RunContext {
public:
    RunContext();
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The installed context, else the standalone one. After the first call
    // the pointer is never null, so this is one read.
    static RunContext& Current() {
        if (RunContext* c = current_.load(std::memory_order_acquire)) [[likely]]
            return *c;
        return standalone();
    }
    // The installed context, or null when none is (the standalone one is not).
    static RunContext* Installed();
    // Makes `ctx` current (null: back to the standalone one); returns the
    // installed one it replaces (null for none).
    static RunContext* Install(RunContext* ctx);

    // The dispatcher behind MsgBus.
    Msg::MsgDispatcher& Messages() { return messages_; }
    // The process's module ledger.
    static ModuleLedger& Modules() { return ModuleLedger::Process(); }

    // The context's one T, made on first use. T is a service's private state
    // type (default-constructible); it is destroyed with the context, in
    // reverse order of creation.
    template <class T>
    T& Get() {
        const std::size_t i = slotOf<T>();
        if (void* p = slots_[i].load(std::memory_order_acquire)) [[likely]]
            return *static_cast<T*>(p);
        return *static_cast<T*>(make(i, [] {
            return Made{new T(), [](void* p) { delete static_cast<T*>(p); }};
        }));
    }
    // The context's T when it was made, else null.
    template <class T>
    T* Find() {
        return static_cast<T*>(slots_[slotOf<T>()].load(std::memory_order_acquire));
    }

    // Destroys every service's state, newest first (a state made meanwhile goes too).
    void Clear();
    // Destroys the states whose destroy function `pick` chooses, newest first:
    // a game module's (Get<T> of its own types), before its library is
    // unloaded. Their slots are handed out again once `RecycleSlots` says so.
    // Returns the slots that were emptied.
    std::vector<std::size_t> ClearIf(const std::function<bool(const void* destroy)>& pick);
    // Lets later state types take these slots again (every context has emptied them).
    static void RecycleSlots(const std::vector<std::size_t>& slots);
    // The standalone context (what runs without an engine uses).
    static RunContext& Standalone() { return standalone(); }

    // How many services' states the context holds (diagnostics, tests).
    std::size_t ServiceCount() const;

    static constexpr std::size_t kMaxServices = 64;

private:
    struct Made {
        void* object;
        void (*destroy)(void*);
    };
    template <class T>
    static std::size_t slotOf() {
        static const std::size_t slot = nextSlot();
        return slot;
    }
    static std::size_t nextSlot();
    static RunContext& standalone();
    void* make(std::size_t slot, Made (*create)());

    static std::atomic<RunContext*> current_;

    // Declared first, destroyed last: services may send messages while they go.
    Msg::MsgDispatcher messages_;
    std::array<std::atomic<void*>, kMaxServices> slots_{};
    mutable std::recursive_mutex makeLock_;  // a state's constructor may make another
    std::vector<std::pair<std::size_t, void (*)(void*)>> made_;  // in order of creation
};

}  // namespace Tech::Velmo::Sys

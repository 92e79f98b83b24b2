#include "velmo_stage/Frames/FrameBus.h"

#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/Application.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Frames/FixedOnFrameItem.h"
#include "velmo_stage/Frames/WeakOnFrameItem.h"

namespace Tech::Velmo::Stage::Frames {

// The called entries keep the enumeration order of a hash table with a free
// list: a new key takes the most recently freed slot, else a new one at the end.
struct FrameBusState {
    // waiting and direct mirror what item holds. Code that changes callTime must refresh waiting
    // too, as Reset and OnFrame do; set handles a new item.
    struct Slot {
        std::int32_t key = 0;
        // Whether the item is waiting out a delay (its callTime > 0).
        bool waiting = false;
        // The object of a plain strong entry, called without going through
        // the entry, so a beat over due objects reads the slots and the objects.
        IOnFrame* direct = nullptr;
        std::unique_ptr<OnFrameItem> item;  // null: free

        void set(std::unique_ptr<OnFrameItem> next) {
            item = std::move(next);
            waiting = item && item->callTime > 0;
            direct = nullptr;
            // Only the exact class qualifies: a derived class could override Execute, and a direct
            // call would bypass it.
            if (item && typeid(*item) == typeid(FixedOnFrameItem))
                direct = static_cast<FixedOnFrameItem*>(item.get())->obj.get();
        }
    };
    std::vector<Slot> slots;
    std::vector<std::size_t> freeSlots;
    // Maps a key to a position in slots, which stays valid when the vector grows, as a pointer
    // would not.
    std::unordered_map<std::int32_t, std::size_t> index;

    // Pending changes in first-change order; a null item removes the key.
    std::vector<std::pair<std::int32_t, std::unique_ptr<OnFrameItem>>> queue;
    std::unordered_map<std::int32_t, std::size_t> queueIndex;

    bool inBeat = false;

    // Made on the bus's first use in a run; leaves the beat with its run.
    FrameBusState() { Core::VelmoEngine::BEAT_BY_FRAME.Add(beat()); }
    ~FrameBusState() { Core::VelmoEngine::BEAT_BY_FRAME.Remove(beat()); }
    static Sys::Delegate<void()> beat() { return Sys::Delegate<void()>(&FrameBus::OnFrame, "FrameBus::OnFrame"); }

    // A module's entry, taken out at once unless the bus is walking its slots.
    void release(std::int32_t key) {
        enqueue(key, nullptr);
        if (!inBeat) applyQueue();
    }

    // Keeps at most one pending change per key, the latest one, at the place of the first. Add,
    // Remove, Add of one object leaves a single addition.
    void enqueue(std::int32_t key, std::unique_ptr<OnFrameItem> item) {
        auto it = queueIndex.find(key);
        if (it != queueIndex.end()) {
            queue[it->second].second = std::move(item);
            return;
        }
        queueIndex.emplace(key, queue.size());
        queue.emplace_back(key, std::move(item));
    }

    // A key already present keeps its slot, and so its turn in the walk; only the item is
    // replaced.
    void store(std::int32_t key, std::unique_ptr<OnFrameItem> item) {
        auto it = index.find(key);
        if (it != index.end()) {
            slots[it->second].set(std::move(item));
            return;
        }
        std::size_t at;
        // If slot 0 and then slot 2 were freed, the next new key takes slot 2 and the one after it
        // slot 0.
        if (!freeSlots.empty()) {
            at = freeSlots.back();
            freeSlots.pop_back();
        } else {
            at = slots.size();
            slots.emplace_back();
        }
        slots[at].key = key;
        slots[at].set(std::move(item));
        index.emplace(key, at);
    }

    void erase(std::int32_t key) {
        auto it = index.find(key);
        if (it == index.end()) return;
        slots[it->second].set(nullptr);
        freeSlots.push_back(it->second);
        index.erase(it);
        // With no entries left, numbering starts again at slot 0 instead of following the free
        // list.
        if (index.empty()) {
            slots.clear();
            freeSlots.clear();
        }
    }

    void applyQueue() {
        if (queue.empty()) return;
        // Moved out first, because replacing or erasing an item can destroy its object, whose
        // destructor may call Remove. Such a change goes into the emptied queue and waits for the
        // next beat.
        auto pending = std::move(queue);
        queue.clear();
        queueIndex.clear();
        for (auto& [key, item] : pending) {
            if (item)
                store(key, std::move(item));
            else
                erase(key);
        }
    }

    // The pointer holds only until slots next grows or is cleared.
    Slot* called(std::int32_t key) {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &slots[it->second];
    }
};

namespace {
FrameBusState& state() {
    return Core::EngineContext::State<FrameBusState>();
}

void logError(const OnFrameItem& item) {
    Velmo::Logger::Log::Error(Velmo::Logger::LogMessage("Execute OnFrame() Error : " + item.ToString()),
                              std::current_exception());
}

// Counts in units of 100 nanoseconds: one millisecond is 1,000,000 nanoseconds, so 10,000 ticks.
std::int64_t wallTicks() {
    using namespace std::chrono;
    auto* app = Host::Application::Current();
    auto now = app ? app->Clock().Wall() : system_clock::now();
    return duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
}
}  // namespace

// The key alone identifies an entry, so an object's hash code must not change while it is
// registered.
std::int32_t FrameBus::KeyOf(const IOnFrame* obj) {
    if (!obj) return 0;
    if (const auto* o = dynamic_cast<const Sys::Object*>(obj)) return o->GetHashCode();
    // The cast to void gives the address of the complete object, so the key does not depend on
    // where the IOnFrame base lies within it.
    return Sys::Object::IdentityHash(dynamic_cast<const void*>(obj));
}

void FrameBus::Add(const std::shared_ptr<IOnFrame>& obj, bool isWeak) {
    auto& s = state();
    if (!obj) return;
    std::unique_ptr<OnFrameItem> item;
    if (isWeak)
        item = std::make_unique<WeakOnFrameItem>(obj);
    else
        item = std::make_unique<FixedOnFrameItem>(obj);
    const std::int32_t key = KeyOf(obj.get());
    s.enqueue(key, std::move(item));
    // A module's item: added while its code is active, of one of its classes
    // or made by its code.
    Sys::ModuleId module = Sys::ModuleLedger::Active();
    if (module == 0) module = Sys::ModuleCode::OwnerOfShared(obj);
    if (module != 0)
        Sys::ModuleLedger::Process().Record(
            module, &Sys::RunContext::Current(), "frame item " + s.queue[s.queueIndex[key]].second->TypeName(),
            [&s, key] { s.release(key); },
            [&s, key] {
                auto queued = s.queueIndex.find(key);
                if (queued != s.queueIndex.end()) return s.queue[queued->second].second != nullptr;
                return s.index.contains(key);
            });
}

// Nothing is on the bus of a run that has ended (or not begun): the queries
// and removals below do nothing then, so objects may leave from destructors.
void FrameBus::Remove(const IOnFrame* obj) {
    auto* s = Core::EngineContext::Find<FrameBusState>();
    if (!obj || !s) return;
    s->enqueue(KeyOf(obj), nullptr);
}

bool FrameBus::Exist(const IOnFrame* obj) {
    auto* found = Core::EngineContext::Find<FrameBusState>();
    if (!obj || !found) return false;
    auto& s = *found;
    const auto key = KeyOf(obj);
    if (s.index.contains(key)) return true;
    auto it = s.queueIndex.find(key);
    return it != s.queueIndex.end() && s.queue[it->second].second != nullptr;
}

void FrameBus::Reset(const IOnFrame* obj, float time) {
    auto* s = Core::EngineContext::Find<FrameBusState>();
    if (!obj || !s) return;
    if (FrameBusState::Slot* slot = s->called(KeyOf(obj))) {
        slot->item->callTime = time;
        slot->item->passTime = 0;
        slot->waiting = time > 0;
    }
}

std::map<std::string, int> FrameBus::CountByType() {
    std::map<std::string, int> out;
    auto* s = Core::EngineContext::Find<FrameBusState>();
    if (!s) return out;
    for (const auto& slot : s->slots) {
        if (!slot.item) continue;
        std::string type = slot.item->TypeName();
        if (!type.empty()) ++out[type];
    }
    return out;
}

std::string FrameBus::Dump() {
    std::string out;
    auto* s = Core::EngineContext::Find<FrameBusState>();
    if (!s) return out;
    for (const auto& slot : s->slots) {
        if (!slot.item) continue;
        if (!out.empty()) out += '\n';
        out += slot.item->Detail();
    }
    return out;
}

std::size_t FrameBus::Count() {
    auto* s = Core::EngineContext::Find<FrameBusState>();
    return s ? s->index.size() : 0;
}

void FrameBus::OnFrame() {
    auto& s = state();
    s.applyQueue();
    if (s.index.empty()) return;
    s.inBeat = true;
    struct EndBeat {
        FrameBusState& s;
        ~EndBeat() { s.inBeat = false; }
    } endBeat{s};
    const float dt = static_cast<float>(Host::Time::DeltaTime());
    const bool develop = Core::VelmoEngine::Develop();
    // Every change made during the walk is queued, so the slots stay put.
    // Read once: a callback may touch the bus, which the compiler must assume
    // moves the array, but queued changes never do during the walk.
    FrameBusState::Slot* const slots = s.slots.data();
    const std::size_t n = s.slots.size();
    for (std::size_t i = 0; i < n; ++i) {
        FrameBusState::Slot& slot = slots[i];
        if (!develop && !slot.waiting && slot.direct) [[likely]] {
            // A due plain entry: its callTime is 0, and stays 0 unless the call says otherwise.
            try {
                const float next = slot.direct->OnFrame();
                if (next != 0) [[unlikely]] {
                    slot.item->callTime = next;
                    slot.waiting = next > 0;
                    if (next < 0) s.enqueue(slot.key, nullptr);
                }
            } catch (...) {
                logError(*slot.item);
                s.enqueue(slot.key, nullptr);
            }
            continue;
        }
        OnFrameItem* item = slot.item.get();
        if (!item) continue;
        if (item->callTime > 0) {
            item->passTime += dt;
            if (item->passTime < item->callTime) continue;
            item->callTime = 0;
            item->passTime = 0;
        }
        try {
            if (develop) {
                const std::int64_t start = wallTicks();
                item->callTime = item->Execute();
                item->executeTicks += wallTicks() - start;
            } else {
                item->callTime = item->Execute();
            }
            slot.waiting = item->callTime > 0;
            if (item->callTime < 0) s.enqueue(slot.key, nullptr);
        } catch (...) {
            logError(*item);
            slot.waiting = item->callTime > 0;
            s.enqueue(slot.key, nullptr);
        }
    }
}

}  // namespace Tech::Velmo::Stage::Frames

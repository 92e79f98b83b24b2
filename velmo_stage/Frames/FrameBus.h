#pragma once
// The frame bus: calls registered objects once per frame, each at its own
// rate (the callback's result is the delay before its next call; below 0
// leaves). It rides on VelmoEngine::BEAT_BY_FRAME from its first use in a
// run; its state is the run's (EngineContext). An entry added while a game
// module's code runs is recorded against the module.
//
// Changes are deferred: Add and Remove take effect at the start of the next
// bus beat, so callbacks may add or remove themselves and others. Objects are
// keyed by hash code (Object::GetHashCode, else identity): two objects with
// equal hash codes share a slot, the later registration replacing the earlier.
// Main thread only; other threads go through MainThreadCallback.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"
#include "velmo_stage/Frames/OnFrameItem.h"

namespace Tech::Velmo::Stage::Frames {

class VELMO_STAGE_API FrameBus {
public:
    // Queues a strong (or weak) entry for the object; re-adding resets its timing.
    static void Add(const std::shared_ptr<IOnFrame>& obj, bool isWeak = false);
    // Queues the removal of the object's key.
    static void Remove(const IOnFrame* obj);
    static void Remove(const std::shared_ptr<IOnFrame>& obj) { Remove(obj.get()); }
    // Called now (even if its removal is pending), or about to be by a pending Add.
    static bool Exist(const IOnFrame* obj);
    static bool Exist(const std::shared_ptr<IOnFrame>& obj) { return Exist(obj.get()); }
    // Makes a called entry wait `time` seconds from now; pending or unknown objects are left alone.
    static void Reset(const IOnFrame* obj, float time = 0);
    static void Reset(const std::shared_ptr<IOnFrame>& obj, float time = 0) { Reset(obj.get(), time); }
    // Called entries per type name; entries without a type (gone weak targets) are not counted.
    static std::map<std::string, int> CountByType();

    // The key the bus files an object under.
    static std::int32_t KeyOf(const IOnFrame* obj);
    // Detail() of every called entry, in call order (diagnostics).
    static std::string Dump();
    // Number of called entries.
    static std::size_t Count();

private:
    static void OnFrame();
    friend struct FrameBusState;
};

}  // namespace Tech::Velmo::Stage::Frames

#pragma once
// The one thread-safe way onto the main thread: any thread queues an action,
// the main thread runs it during the next frame-bus beat. Tasks run in the
// order they entered the queue; the lock is held only to add or take one
// task, never while a task runs. A task queued while the pump runs (by a task
// or another thread) runs in the same pump. The queue is the run's
// (EngineContext): a task left when the run ends goes with it.

#include <cstddef>
#include <memory>

#include "velmo_lite/Sys/Delegate.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Threads {

class VELMO_STAGE_API MainThreadCallback {
public:
    // Puts the pump on the frame bus (strongly). VelmoEngine::Start calls it.
    static void Init();
    // Queues `task`; safe from any thread. An absent task is dropped when its turn comes.
    static void Add(Sys::Delegate<void()> task);
    // The pump: runs queued tasks until the queue is empty; returns 0 (call again next frame).
    static float OnBeat();
    // Tasks waiting (diagnostics).
    static std::size_t PendingCount();
};

}  // namespace Tech::Velmo::Stage::Threads

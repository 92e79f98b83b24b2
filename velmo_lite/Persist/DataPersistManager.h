#pragma once
// The persist queue: file writes and deletes handed over by the text sources,
// drained in order by one worker thread at a time. Of a run of consecutive
// tasks with the same id in the same folder only the last one runs. A pause
// keeps Append from starting a worker; it never stops a running one.
//
// At process exit the queue is drained (a pause notwithstanding) with a
// bounded wait, so saves queued just before the end still reach the disk.

#include <chrono>
#include <cstdint>
#include <memory>

#include "velmo_lite/Export.h"
#include "velmo_lite/Persist/IPersistTask.h"

namespace Tech::Velmo::Persist {

class VELMO_LITE_API DataPersistManager {
public:
    // Queues `task` (an absent one is ignored) and starts a worker when none
    // runs and no pause holds.
    static void Append(std::shared_ptr<IPersistTask> task);
    // No new worker for ten seconds.
    static void Pause();
    static void Pause(std::int64_t lockTime);
    // Ends a pause early and starts a worker for waiting tasks.
    static void Restart();
    // Takes the next task to run, coalescing; absent when the queue is empty.
    static std::shared_ptr<IPersistTask> First();

    // True when the queue is empty and no worker runs: every queued write has reached the disk.
    static bool IsCompleted();
    static bool Runing();
    // Epoch ms until which no worker is started; 0 when not paused.
    static std::int64_t PauseTime();

    // Waits until IsCompleted or `timeout` passes; true when completed. It does
    // not end a pause: tasks held by one keep the queue busy.
    static bool WaitCompleted(std::chrono::milliseconds timeout);
    // Starts a worker for waiting tasks even while paused, then waits as
    // WaitCompleted. Process exit does this with ExitWait().
    static bool Drain(std::chrono::milliseconds timeout);
    // The bound on the exit drain (10 s by default).
    static std::chrono::milliseconds ExitWait();
    static void ExitWait(std::chrono::milliseconds wait);
};

}  // namespace Tech::Velmo::Persist

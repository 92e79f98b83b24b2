#include "velmo_stage/Threads/MainThreadCallback.h"

#include <deque>
#include <mutex>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Frames/OnFrameProxy.h"

namespace Tech::Velmo::Stage::Threads {

namespace {
struct State {
    std::mutex _tasksLock;
    std::deque<Sys::Delegate<void()>> _tasks;
    std::shared_ptr<Frames::OnFrameProxy> _onFrameProxy = std::make_shared<Frames::OnFrameProxy>(
        Sys::Delegate<float()>(&MainThreadCallback::OnBeat, "MainThreadCallback::OnBeat"),
        "MainThreadCallback");
};
State& state() {
    return Core::EngineContext::State<State>();
}
}  // namespace

void MainThreadCallback::Init() {
    Frames::FrameBus::Add(state()._onFrameProxy);
}

void MainThreadCallback::Add(Sys::Delegate<void()> task) {
    auto& s = state();
    std::lock_guard lock(s._tasksLock);
    s._tasks.push_back(std::move(task));
}

float MainThreadCallback::OnBeat() {
    auto& s = state();
    for (;;) {
        Sys::Delegate<void()> task;
        {
            // This inner scope frees the mutex before task() runs; std::mutex is not recursive, so
            // a task that calls Add would otherwise lock up.
            std::lock_guard lock(s._tasksLock);
            if (s._tasks.empty()) break;
            task = std::move(s._tasks.front());
            s._tasks.pop_front();
        }
        if (!task) continue;
        try {
            task();
        } catch (...) {
            auto ex = std::current_exception();
            Velmo::Logger::Log::Error(
                Velmo::Logger::LogMessage("Main thread callback error : " + Sys::SafeCall::ErrorMessage(ex)),
                ex);
        }
    }
    return 0;
}

std::size_t MainThreadCallback::PendingCount() {
    auto& s = state();
    std::lock_guard lock(s._tasksLock);
    return s._tasks.size();
}

}  // namespace Tech::Velmo::Stage::Threads

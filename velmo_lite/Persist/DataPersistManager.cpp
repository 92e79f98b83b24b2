#include "velmo_lite/Persist/DataPersistManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_lite/Utils/TimeUtils.h"

namespace Tech::Velmo::Persist {

using Logger::Log;

namespace {

struct State : std::enable_shared_from_this<State> {
    std::mutex lock;  // guards buffer, worker and the start and end of a busy period
    std::condition_variable idle;
    std::deque<std::shared_ptr<IPersistTask>> buffer;
    std::thread worker;
    std::atomic<bool> runing{false};
    std::atomic<std::int64_t> pauseTime{0};
    std::atomic<std::int64_t> exitWaitMs{10000};
};

void drainAtExit();
void drainAtEnd(const std::shared_ptr<State>& state);

// The run's queue. The worker holds the state too: one still busy when the
// exit wait runs out may touch it after its run has ended.
struct Holder {
    Holder() {
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(drainAtExit); });
    }
    ~Holder() { drainAtEnd(s); }
    std::shared_ptr<State> s = std::make_shared<State>();
};

State& state() {
    return *Sys::RunContext::Current().Get<Holder>().s;
}

// Under the lock.
std::shared_ptr<IPersistTask> takeFirst(State& s) {
    std::shared_ptr<IPersistTask> task;
    while (!s.buffer.empty()) {
        task = std::move(s.buffer.front());
        s.buffer.pop_front();
        if (s.buffer.empty()) break;
        try {
            const IPersistTask& head = *s.buffer.front();
            if (task->Id() != head.Id() || task->Folder() != head.Folder()) break;
        } catch (...) {
            break;  // a task that cannot name itself is run as it is
        }
    }
    return task;
}

std::string idOf(IPersistTask& task) {
    try {
        return task.Id();
    } catch (...) {
        return {};
    }
}

void drainLoop(const std::shared_ptr<State>& owner) {
    State& s = *owner;
    for (;;) {
        std::shared_ptr<IPersistTask> task;
        {
            std::lock_guard lk(s.lock);
            task = takeFirst(s);
            if (!task) {
                // Finding the queue empty and ending the busy period happen under one
                // hold of the lock, so a later Append always starts a new worker.
                s.runing = false;
                s.idle.notify_all();
                return;
            }
        }
        try {
            task->Execute();
        } catch (const std::exception& e) {
            Log::Error("Save data error, name=" + idOf(*task) + ", message=" + e.what(),
                       std::current_exception());
        } catch (...) {
            Log::Error("Save data error, name=" + idOf(*task) + ", message=unknown exception",
                       std::current_exception());
        }
    }
}

// Under the lock, with runing false.
void startWorker(State& s) {
    // The previous worker has left its loop (it cleared runing under the lock); joining is immediate.
    if (s.worker.joinable()) s.worker.join();
    s.runing = true;
    try {
        s.worker = std::thread(drainLoop, s.shared_from_this());
    } catch (const std::system_error&) {
        s.runing = false;
        Log::Error("Cannot start the persist worker", std::current_exception());
    }
}

bool waitIdle(State& s, std::unique_lock<std::mutex>& lk, std::chrono::milliseconds timeout) {
    if (!s.idle.wait_for(lk, timeout, [&] { return s.buffer.empty() && !s.runing; })) return false;
    // The finished worker has left its loop: reap it now rather than at the next start.
    if (s.worker.joinable()) s.worker.join();
    return true;
}

// Waits up to the exit wait for the queue to empty; a worker still busy after
// that is left to finish on its own.
void drainAtEnd(const std::shared_ptr<State>& owner) {
    State& s = *owner;
    std::unique_lock lk(s.lock);
    if (!s.runing && !s.buffer.empty()) startWorker(s);
    const bool done = waitIdle(s, lk, std::chrono::milliseconds(s.exitWaitMs.load()));
    if (!done)
        Log::Error("Persist queue not drained at exit: {0} tasks left, worker running={1}", s.buffer.size(),
                   s.runing ? "True" : "False");
    if (!s.runing && s.worker.joinable()) s.worker.join();
    if (s.worker.joinable()) s.worker.detach();
}

void drainAtExit() {
    if (auto* h = Sys::RunContext::Current().Find<Holder>()) drainAtEnd(h->s);
}

}  // namespace

void DataPersistManager::Append(std::shared_ptr<IPersistTask> task) {
    if (!task) return;
    State& s = state();
    std::lock_guard lk(s.lock);
    s.buffer.push_back(std::move(task));
    const std::int64_t pause = s.pauseTime;
    if (pause > 0) {
        if (pause >= Utils::TimeUtils::GetMSTimeStamp()) return;
        s.pauseTime = 0;
    }
    if (!s.runing) startWorker(s);
}

void DataPersistManager::Pause() {
    Pause(10000);
}

void DataPersistManager::Pause(std::int64_t lockTime) {
    state().pauseTime = Utils::TimeUtils::GetMSTimeStamp() + lockTime;
    Log::Info("DataPersistManager into pause state");
}

void DataPersistManager::Restart() {
    State& s = state();
    if (s.pauseTime <= 0) return;
    s.pauseTime = 0;
    Log::Info("DataPersistManager exit from pause state");
    std::lock_guard lk(s.lock);
    if (!s.runing && !s.buffer.empty()) startWorker(s);
}

std::shared_ptr<IPersistTask> DataPersistManager::First() {
    State& s = state();
    std::lock_guard lk(s.lock);
    return takeFirst(s);
}

bool DataPersistManager::IsCompleted() {
    State& s = state();
    std::lock_guard lk(s.lock);
    return s.buffer.empty() && !s.runing;
}

bool DataPersistManager::Runing() {
    return state().runing;
}

std::int64_t DataPersistManager::PauseTime() {
    return state().pauseTime;
}

bool DataPersistManager::WaitCompleted(std::chrono::milliseconds timeout) {
    State& s = state();
    std::unique_lock lk(s.lock);
    return waitIdle(s, lk, timeout);
}

bool DataPersistManager::Drain(std::chrono::milliseconds timeout) {
    State& s = state();
    std::unique_lock lk(s.lock);
    if (!s.runing && !s.buffer.empty()) startWorker(s);
    return waitIdle(s, lk, timeout);
}

std::chrono::milliseconds DataPersistManager::ExitWait() {
    return std::chrono::milliseconds(state().exitWaitMs.load());
}

void DataPersistManager::ExitWait(std::chrono::milliseconds wait) {
    state().exitWaitMs = wait.count();
}

}  // namespace Tech::Velmo::Persist

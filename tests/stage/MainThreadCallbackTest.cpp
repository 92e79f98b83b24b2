/*
 * Checks how tasks queued with Add, from the main thread or others, are run by the engine's
 * frames. Step() runs a frame that empties the queue, including tasks added while it is being
 * emptied. Results are therefore read after a step, and tests capture locals by reference because
 * the tasks finish before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/core/ThreadId.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using namespace Tech::Velmo;
using Stage::Core::VelmoEngine;
using Stage::Threads::MainThreadCallback;

namespace {

class MainThreadCallbackTest : public velmo::test::EngineTest {};

TEST_F(MainThreadCallbackTest, TasksFromSeveralThreadsRunOnceInQueueOrderOnTheMainThread) {
    StartEngine();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::mutex entry;  // makes the queue order observable: ticket and Add under one lock
    int nextTicket = 0;
    std::vector<int> ran;  // main thread only
    std::atomic<int> wrongThread{0};
    const int mainId = Host::CurrentThreadId();
    std::atomic<int> producersDone{0};

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                std::lock_guard lock(entry);
                int ticket = nextTicket++;
                MainThreadCallback::Add([&ran, &wrongThread, mainId, ticket] {
                    if (Host::CurrentThreadId() != mainId) ++wrongThread;
                    ran.push_back(ticket);
                });
            }
            // Raised after this thread's last Add, so a count of 4 means all 2000 tasks are
            // queued.
            ++producersDone;
        });
    }
    // Frames run while the producers are still queueing.
    while (producersDone.load() < kThreads) Step();
    for (auto& p : producers) p.join();
    // The last tasks may have been queued after the loop's final frame had emptied the queue; this
    // frame runs them.
    Step();

    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Ticket i at index i rules out lost, repeated and reordered tasks at once.
    for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(MainThreadCallback::PendingCount(), 0u);
}

TEST_F(MainThreadCallbackTest, TaskQueuedByATaskRunsInTheSameFrame) {
    StartEngine();
    std::vector<std::uint32_t> frames;
    MainThreadCallback::Add([&] {
        frames.push_back(VelmoEngine::FrameCount());
        MainThreadCallback::Add([&] { frames.push_back(VelmoEngine::FrameCount()); });
    });
    Step();
    // A nested task put off to the next frame would give 1 and 2.
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{1, 1}));
}

TEST_F(MainThreadCallbackTest, ThrowingTaskIsLoggedAndAbsentTaskDroppedSilently) {
    StartEngine();
    int ran = 0;
    MainThreadCallback::Add([] { throw std::runtime_error("task broke"); });
    MainThreadCallback::Add(nullptr);
    MainThreadCallback::Add([&] { ++ran; });
    Step();
    EXPECT_EQ(ran, 1);
    // One record for three tasks: the exception is logged, the null task is not, and the third
    // still runs.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].msg, "Main thread callback error : task broke");
    EXPECT_TRUE(log.records[0].ex);
}

TEST_F(MainThreadCallbackTest, TasksQueuedBeforeStartWaitForTheFirstFrameAfterIt) {
    std::vector<std::uint32_t> frames;
    MainThreadCallback::Add([&] { frames.push_back(VelmoEngine::FrameCount()); });
    StartEngine();
    EXPECT_TRUE(frames.empty());
    Step();
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{1}));
}

TEST_F(MainThreadCallbackTest, PumpStaysOnTheBusAndHoldsNoLockWhileATaskRuns) {
    StartEngine();
    std::atomic<bool> added{false};
    MainThreadCallback::Add([&] {
        // Another thread can queue while this task runs; its task runs in this same pump.
        std::thread t([&] { MainThreadCallback::Add([&] { added = true; }); });
        // If the pump held its queue lock while running a task, the other thread's Add would block
        // and this join would never return.
        t.join();
    });
    Step();
    EXPECT_TRUE(added.load());
    // Three idle frames show that an empty queue does not make the pump leave the bus or register
    // twice.
    Step(1.0 / 30, 3);
    EXPECT_EQ(MainThreadCallback::PendingCount(), 0u);
    EXPECT_EQ(Stage::Frames::FrameBus::CountByType()["Tech.Velmo.Stage.Frames.OnFrameProxy"], 1);
}

}  // namespace

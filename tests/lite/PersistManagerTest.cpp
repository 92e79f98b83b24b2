// The persist queue: coalescing, pause and restart, one worker, exit drain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Persist/DataPersistManager.h"

using namespace std::chrono_literals;
using Tech::Velmo::Persist::DataPersistManager;
using Tech::Velmo::Persist::IPersistTask;
using Strings = std::vector<std::string>;

namespace {

// Shared record of what the tasks did. The mutex guards ran; the two atomics count the tasks now
// inside Execute and the highest number seen at once.
struct Journal {
    std::mutex m;
    Strings ran;
    std::atomic<int> inside{0}, maxInside{0};
    // Returns a copy made under the lock, so a test can compare it while the worker may still be
    // appending.
    Strings Ran() {
        std::lock_guard lk(m);
        return ran;
    }
};

// The id decides which queued tasks replace each other, and the label tells which of them really
// ran. The journal is held by reference and must outlive every queued task.
class RecordTask : public IPersistTask {
public:
    RecordTask(Journal& j, std::string id, std::string label)
        : j_(j), id_(std::move(id)), label_(std::move(label)) {}
    std::string Id() const override { return id_; }
    void Execute() override {
        const int now = ++j_.inside;
        int seen = j_.maxInside;
        // Raises maxInside to now without losing a higher value from another thread. A failed
        // exchange reloads seen: with now at 2 and seen at 1 it retries, but once another thread
        // has stored 2 the loop ends.
        while (now > seen && !j_.maxInside.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lk(j_.m);
            j_.ran.push_back(label_);
        }
        // The label is already recorded here, so a failed task still shows in the journal. The
        // count is lowered before the throw because the line at the end is skipped.
        if (label_ == "throw") {
            --j_.inside;
            throw std::runtime_error("boom");
        }
        --j_.inside;
    }

private:
    Journal& j_;
    std::string id_, label_;
};

// Holds the worker until released, so tasks pile up behind it.
class GateTask : public IPersistTask {
public:
    std::string Id() const override { return "gate"; }
    void Execute() override {
        started.set_value();
        release.get_future().wait();
    }
    std::promise<void> started, release;
};

std::shared_ptr<IPersistTask> task(Journal& j, std::string id, std::string label) {
    return std::make_shared<RecordTask>(j, std::move(id), std::move(label));
}

struct PersistManager : ::testing::Test {
    Journal j;
    // Queued tasks refer to j, so the queue must be empty before the fixture goes away. Restart
    // lifts any pause a test left behind, which would otherwise make the wait time out.
    void TearDown() override {
        DataPersistManager::Restart();
        ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    }
    // Returns only once the worker is inside the gate, so later appends are sure to queue. The
    // caller must set release, or the waits that follow run out of time.
    std::shared_ptr<GateTask> startGate() {
        auto gate = std::make_shared<GateTask>();
        DataPersistManager::Append(gate);
        gate->started.get_future().wait();
        return gate;
    }
};

TEST_F(PersistManager, RunsOfOneIdCollapseToTheLastBehindABusyWorker) {
    auto gate = startGate();
    // Only neighbours with the same id collapse. The first three a tasks leave "delete a"; b
    // breaks the run, so "save a3" stays separate and three of the five tasks run.
    for (auto [id, label] :
         {std::pair{"a", "save a1"}, {"a", "save a2"}, {"a", "delete a"}, {"b", "save b"}, {"a", "save a3"}})
        DataPersistManager::Append(task(j, id, label));
    EXPECT_TRUE(DataPersistManager::Runing());
    EXPECT_FALSE(DataPersistManager::IsCompleted());
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"delete a", "save b", "save a3"}));
    EXPECT_FALSE(DataPersistManager::Runing());
    EXPECT_TRUE(DataPersistManager::IsCompleted());
}

TEST_F(PersistManager, ThreeUpdatesWhileBusyRunOnceWithTheLastValue) {
    auto gate = startGate();
    DataPersistManager::Append(task(j, "x", "x=1"));
    DataPersistManager::Append(task(j, "x", "x=2"));
    DataPersistManager::Append(task(j, "x", "x=3"));
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"x=3"}));
}

TEST_F(PersistManager, FirstTakesTheCoalescedHead) {
    // The pause keeps a worker from starting, which lets the test take tasks off the queue itself.
    DataPersistManager::Pause(60000);
    for (auto [id, label] : {std::pair{"a", "1"}, {"a", "2"}, {"b", "3"}})
        DataPersistManager::Append(task(j, id, label));
    // First removes what it returns. The head run holds "1" and "2" for a, so it yields "2"; the
    // next call yields "3", and an empty queue gives null.
    auto first = DataPersistManager::First();
    ASSERT_TRUE(first);
    first->Execute();
    DataPersistManager::First()->Execute();
    EXPECT_FALSE(DataPersistManager::First());
    EXPECT_EQ(j.Ran(), (Strings{"2", "3"}));
}

TEST_F(PersistManager, PauseHoldsNewWorkUntilRestart) {
    velmo::test::LogCapture log;
    DataPersistManager::Pause(60000);
    EXPECT_GT(DataPersistManager::PauseTime(), 0);
    DataPersistManager::Append(task(j, "a", "a"));
    // An append during a pause is stored but starts no worker.
    EXPECT_FALSE(DataPersistManager::Runing());
    EXPECT_FALSE(DataPersistManager::WaitCompleted(100ms));
    EXPECT_TRUE(j.Ran().empty());
    DataPersistManager::Restart();
    EXPECT_EQ(DataPersistManager::PauseTime(), 0);
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"a"}));
    EXPECT_EQ(log.Count("DataPersistManager into pause state"), 1u);
    EXPECT_EQ(log.Count("DataPersistManager exit from pause state"), 1u);
    DataPersistManager::Restart();  // not paused: nothing, no second log
    EXPECT_EQ(log.Count("DataPersistManager exit from pause state"), 1u);
}

TEST_F(PersistManager, AnAppendAfterThePauseEndsStartsTheWorker) {
    // Short enough to run out during the sleep below, but still active when the first task is
    // appended.
    DataPersistManager::Pause(50);
    DataPersistManager::Append(task(j, "a", "a"));
    EXPECT_FALSE(DataPersistManager::WaitCompleted(10ms));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(j.Ran().empty());  // an expired pause ends lazily, at the next Append
    DataPersistManager::Append(task(j, "b", "b"));
    // Appending b cleared the expired pause and started the worker, which then also runs the older
    // a, in queue order.
    EXPECT_EQ(DataPersistManager::PauseTime(), 0);
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"a", "b"}));
}

TEST_F(PersistManager, APauseDoesNotStopARunningWorker) {
    auto gate = startGate();
    // The worker is already busy in the gate. A pause only blocks the start of a new worker, so
    // this one goes on to run a.
    DataPersistManager::Pause(60000);
    DataPersistManager::Append(task(j, "a", "a"));
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"a"}));
}

TEST_F(PersistManager, AFailingTaskIsLoggedAndTheQueueGoesOn) {
    velmo::test::LogCapture log;
    auto gate = startGate();
    DataPersistManager::Append(task(j, "bad", "throw"));
    DataPersistManager::Append(task(j, "ok", "ok"));
    // A null task is ignored: the journal shows just the two real ones and the queue still
    // completes.
    DataPersistManager::Append(nullptr);
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran(), (Strings{"throw", "ok"}));
    // The line carries the task's id and the exception's text, not the label.
    ASSERT_EQ(log.Count("Save data error, name=bad, message=boom"), 1u);
}

TEST_F(PersistManager, OneWorkerAtATimeUnderManyProducers) {
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Ids such as 2-17 are unique across the 4 producers and their 500 rounds, so all
                // 2000 tasks must run.
                DataPersistManager::Append(task(j, fmt::format("{0}-{1}", t, i), "x"));
                // Gives the other threads a chance to interleave with this producer.
                if (i % 50 == 0) std::this_thread::yield();
            }
        });
    // Joining comes before the wait, since the queue may be empty for a moment while producers are
    // still appending.
    for (auto& p : producers) p.join();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(30s));
    EXPECT_EQ(j.Ran().size(), 2000u);  // distinct ids: nothing coalesced
    // A second worker overlapping the first would have pushed this above 1.
    EXPECT_EQ(j.maxInside.load(), 1);
    // After the busy period ends a new Append starts a new worker.
    DataPersistManager::Append(task(j, "late", "late"));
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(j.Ran().back(), "late");
}

// Writes one small file after a short delay. Fifty of them take at least 100 ms, so the process
// starts to exit while most are still queued.
class FileTask : public IPersistTask {
public:
    explicit FileTask(std::filesystem::path p) : p_(std::move(p)) {}
    std::string Id() const override { return p_.filename().string(); }
    void Execute() override {
        std::this_thread::sleep_for(2ms);
        // The temporary stream is flushed and closed at the end of this statement, before the task
        // counts as done.
        std::ofstream(p_) << "saved";
    }

private:
    std::filesystem::path p_;
};

TEST(PersistManagerExit, QueuedSavesReachTheDiskBeforeTheProcessEnds) {
    // This style starts the child by running the binary again instead of only forking, which is
    // unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death-test child runs this test again from the start: it finds the folder through the environment.
    if (!std::getenv("VELMO_PERSIST_EXIT_DIR")) {
        // The name includes the process id, which differs in the child, so the child cannot
        // rebuild the path by itself.
        const auto made = std::filesystem::temp_directory_path() / fmt::format("velmo_exit_{0}", ::getpid());
        std::filesystem::remove_all(made);
        std::filesystem::create_directories(made);
        ::setenv("VELMO_PERSIST_EXIT_DIR", made.c_str(), 1);
    }
    const std::filesystem::path dir = std::getenv("VELMO_PERSIST_EXIT_DIR");
    std::filesystem::create_directories(dir);
    // std::exit runs exit handlers and static destructors, which gives the queue its chance to
    // drain. The child must end with code 0 even though it never waits for the queue.
    EXPECT_EXIT(
        {
            // Even a pause does not keep queued saves from the exit drain.
            DataPersistManager::Pause(60000);
            for (int i = 0; i < 50; ++i)
                DataPersistManager::Append(std::make_shared<FileTask>(dir / std::to_string(i)));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    int saved = 0;
    // Counted in the parent after the child has ended, so only files that reached the disk add to
    // the sum.
    for (int i = 0; i < 50; ++i) saved += std::filesystem::exists(dir / std::to_string(i));
    EXPECT_EQ(saved, 50);
    std::filesystem::remove_all(dir);
}

}  // namespace

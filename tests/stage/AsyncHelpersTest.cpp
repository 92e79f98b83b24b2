/*
 * Exercises the helpers that turn polled work into callbacks: a set of actions that reports when
 * all have ended, a wrapper that follows one host operation, and an awaiter that runs a
 * continuation. The tests drive completion by hand, through a flag on a fake action or Finish on
 * an operation, and step the manual clock to let the engine notice. Frame numbers recorded in
 * callbacks show exactly when completion was seen.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Threads/AsyncActionSet.h"
#include "velmo_stage/Threads/AsyncOperationAwaiter.h"
#include "velmo_stage/Threads/AsyncOperationWrapper.h"

using namespace Tech::Velmo;
using Stage::Core::VelmoEngine;
using Stage::Threads::AsyncActionSet;
using Stage::Threads::AsyncOperationAwaiter;
using Stage::Threads::IAsyncAction;

namespace {

// Ends when the test says so, not by itself: set `ended` before Start for finished work, or
// between steps for work that takes time.
struct Action : IAsyncAction {
    int starts = 0;
    bool ended = false;
    bool throwOnStart = false;
    void Start() override {
        // Counted before the throw, so a failed start is still seen as an attempt.
        ++starts;
        if (throwOnStart) throw std::runtime_error("cannot start");
    }
    bool IsEnd() override { return ended; }
};

class AsyncHelpersTest : public velmo::test::EngineTest {};

TEST_F(AsyncHelpersTest, EmptySetCallsBackWithinStart) {
    StartEngine();
    AsyncActionSet set;
    int done = 0;
    // With nothing to wait for, the callback runs before Start returns, and the later steps must
    // not run it again.
    set.Start([&] { ++done; });
    EXPECT_TRUE(set.IsStart());
    EXPECT_EQ(done, 1);
    Step(1.0 / 30, 2);
    EXPECT_EQ(done, 1);
}

TEST_F(AsyncHelpersTest, SetCallsBackWhenEveryActionHasEnded) {
    StartEngine();
    auto a = std::make_shared<Action>();
    auto b = std::make_shared<Action>();
    int doneAt = 0;
    {
        AsyncActionSet set;  // the routine keeps what it needs after the set goes
        set.Add(a);
        set.Add(b);
        set.Start([&] { doneAt = static_cast<int>(VelmoEngine::FrameCount()); });
    }
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(b->starts, 1);
    Step();
    // One ended action of two is not enough; the callback waits for the slower one.
    b->ended = true;
    Step();
    EXPECT_EQ(doneAt, 0);
    a->ended = true;
    Step();
    // Three steps have run, and `a` ended just before the third, so completion is noticed in that
    // same frame.
    EXPECT_EQ(doneAt, 3);
}

TEST_F(AsyncHelpersTest, SetWhoseActionsEndedAlreadyCallsBackWithinStart) {
    StartEngine();
    auto a = std::make_shared<Action>();
    a->ended = true;
    AsyncActionSet set;
    set.Add(a);
    int done = 0;
    set.Start([&] { ++done; });
    EXPECT_EQ(done, 1);
}

TEST_F(AsyncHelpersTest, SecondStartIsRefused) {
    StartEngine();
    auto a = std::make_shared<Action>();
    AsyncActionSet set;
    set.Add(a);
    // A null callback is accepted. The second call is logged and does not start the action again.
    set.Start(nullptr);
    set.Start(nullptr);
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(log.Count("AsyncActionSet already started : " + std::to_string(set.GetHashCode())), 1u);
}

TEST_F(AsyncHelpersTest, FailuresOfActionsAndCallbackAreLogged) {
    StartEngine();
    auto bad = std::make_shared<Action>();
    bad->throwOnStart = true;
    // Marked as ended so that the set can complete although this action's Start throws; the good
    // action after it must still be started.
    bad->ended = true;
    auto good = std::make_shared<Action>();
    good->ended = true;
    AsyncActionSet set;
    set.Add(bad);
    set.Add(good);
    set.Start([] { throw std::runtime_error("callback broke"); });
    EXPECT_EQ(good->starts, 1);
    EXPECT_EQ(log.Count("Start async action error : cannot start"), 1u);
    EXPECT_EQ(log.Count("AsyncActionSet callback error : callback broke"), 1u);
}

TEST_F(AsyncHelpersTest, WithoutEngineActionsStartButCallbackNeverRuns) {
    // The harness has created the application but not started the engine. The action is started
    // all the same, but the callback does not come even though the action has ended.
    auto a = std::make_shared<Action>();
    a->ended = true;
    AsyncActionSet set;
    set.Add(a);
    int done = 0;
    set.Start([&] { ++done; });
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(log.Count("Please initialize the game engine first"), 1u);
}

TEST_F(AsyncHelpersTest, WrapperOfDoneOperationReportsOneAndCallsBackOnFirstStep) {
    StartEngine();
    auto op = std::make_shared<Host::AsyncOperation>();
    op->Finish();
    std::vector<float> progress;
    int calls = 0;
    auto handle = VelmoEngine::StartAsyncOperation<Host::AsyncOperation>(
        op, [&](std::shared_ptr<Host::AsyncOperation> got) { calls += got == op; },
        [&](float p) { progress.push_back(p); });
    // The operation was finished beforehand, so a single report of 1 and the callback both arrive
    // before the call returns.
    EXPECT_EQ(progress, (std::vector<float>{1.0f}));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(AsyncHelpersTest, WrapperFollowsProgressUntilDone) {
    StartEngine();
    auto op = std::make_shared<Host::AsyncOperation>();
    std::vector<float> progress;
    int doneAt = 0;
    auto handle = VelmoEngine::StartAsyncOperation(
        op, [&](auto) { doneAt = static_cast<int>(VelmoEngine::FrameCount()); },
        [&](float p) { progress.push_back(p); });
    EXPECT_TRUE(handle.IsRunning());
    // This value is never reported: progress is read at the start, giving 0, and again when the
    // finished operation resumes the wrapper, giving 1.
    op->SetProgress(0.5f);
    Step(1.0 / 30, 2);  // waiting on the operation: not resumed while it runs
    op->Finish();
    Step();
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(doneAt, 3);
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(AsyncHelpersTest, WrapperLetsGoOfItsOperation) {
    auto op = std::make_shared<Host::AsyncOperation>();
    op->Finish();
    // Driven directly through MoveNext, without an engine. Once done it drops the operation and
    // the callback, so that it does not keep captured objects alive, and further calls simply
    // return false.
    Stage::Threads::AsyncOperationWrapper<Host::AsyncOperation> w(op, [](auto) {});
    EXPECT_FALSE(w.MoveNext());
    EXPECT_EQ(w.ao, nullptr);
    EXPECT_FALSE(w.callback);
    EXPECT_FALSE(w.MoveNext());
    Stage::Threads::AsyncOperationWrapper<Host::AsyncOperation> empty(nullptr);
    EXPECT_FALSE(empty.MoveNext());
}

TEST_F(AsyncHelpersTest, AwaiterRunsTheLatestContinuationOnCompletion) {
    auto op = std::make_shared<Host::AsyncOperation>();
    std::vector<std::string> ran;
    {
        // The awaiter is gone before the operation finishes, so the continuation must not depend
        // on its lifetime. The second registration replaces the first instead of adding to it.
        AsyncOperationAwaiter awaiter(op);
        EXPECT_FALSE(awaiter.IsCompleted());
        awaiter.OnCompleted([&] { ran.push_back("first"); });
        awaiter.OnCompleted([&] { ran.push_back("second"); });
        // Does not wait: the operation is still unfinished here and no continuation runs.
        awaiter.GetResult();
    }
    op->Finish();
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
    AsyncOperationAwaiter late(op);
    EXPECT_TRUE(late.IsCompleted());
}

}  // namespace

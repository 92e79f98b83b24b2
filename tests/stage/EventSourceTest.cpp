/*
 * Checks how an event source keeps its listeners and calls them. The listeners write into a local
 * list, so the tests can compare what was called and in which order. Changes made while a send is
 * running are held back until it ends, which is why several tests send twice: the first send makes
 * the changes, the second shows their effect.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"
#include "velmo_stage/Core/EventSource.h"

using Tech::Velmo::Stage::Core::EventSource;
using Tech::Velmo::Sys::Delegate;

namespace {
struct Recorder {
    std::vector<std::string> calls;
    void A() { calls.push_back("A"); }
    void B() { calls.push_back("B"); }
    void C() { calls.push_back("C"); }
};
}  // namespace

TEST(EventSourceTest, AddTwiceRegistersOnceAndActiveFollows) {
    Recorder r;
    EventSource<> src;
    EXPECT_FALSE(src.Active());
    src.AddListener(VELMO_FN(&r, &Recorder::A));
    src.AddListener(VELMO_FN(&r, &Recorder::A));
    src.AddListener(nullptr);
    EXPECT_TRUE(src.Active());
    src.Send();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"A"}));
    // This delegate is built anew, so the removal has to match it by object and method. One
    // removal is enough to end Active(), because the repeated add was dropped.
    src.RemoveListener(VELMO_FN(&r, &Recorder::A));
    EXPECT_FALSE(src.Active());
}

TEST(EventSourceTest, ChangesDuringASendApplyAfterIt) {
    Recorder r;
    EventSource<> src;
    const auto a = VELMO_FN(&r, &Recorder::A);
    const auto b = VELMO_FN(&r, &Recorder::B);
    const auto c = VELMO_FN(&r, &Recorder::C);
    // The first listener removes itself and B, and adds C.
    Delegate<void()> first([&] {
        r.calls.push_back("first");
        src.RemoveListener(b);
        src.AddListener(c);
    });
    src.AddListener(first);
    src.AddListener(a);
    src.AddListener(b);
    src.Send();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"first", "A", "B"}));  // B still called, C not yet
    r.calls.clear();
    // Outside a send the removal works at once. Left in, this listener would record "first" again
    // in the next send.
    src.RemoveListener(first);
    src.Send();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"A", "C"}));
}

TEST(EventSourceTest, QueuedChangesKeepTheirOrder) {
    Recorder r;
    EventSource<> src;
    const auto a = VELMO_FN(&r, &Recorder::A);
    // Applied in order, add, remove, add leaves A registered once. If the remove were applied
    // last, the second send would call nothing.
    Delegate<void()> toggler([&] {
        src.AddListener(a);
        src.RemoveListener(a);
        src.AddListener(a);
    });
    src.AddListener(toggler);
    src.Send();
    src.RemoveListener(toggler);
    r.calls.clear();
    src.Send();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"A"}));
}

TEST(EventSourceTest, ClearDuringASendWinsOverQueuedChanges) {
    EventSource<int> src;
    std::vector<int> seen;
    src.AddListener(Delegate<void(int)>([&](int v) {
        seen.push_back(v);
        // Queued before the Clear() that follows. If it survived, Send(5) would push -1 and seen
        // would grow past two entries.
        src.AddListener(Delegate<void(int)>([&](int) { seen.push_back(-1); }));
        src.Clear();
    }));
    src.AddListener(Delegate<void(int)>([&](int v) { seen.push_back(v * 10); }));
    src.Send(4);
    EXPECT_EQ(seen, (std::vector<int>{4, 40}));  // the send finished with all its listeners
    EXPECT_FALSE(src.Active());
    src.Send(5);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(EventSourceTest, ThrowingListenerIsLoggedAndKept) {
    velmo::test::LogCapture capture;
    EventSource<std::string, int, double, char> src;
    std::vector<std::string> seen;
    const Delegate<void(std::string, int, double, char)> bad(
        [](std::string, int, double, char) { throw std::runtime_error("bad listener"); });
    src.AddListener(bad);
    src.AddListener(Delegate<void(std::string, int, double, char)>(
        [&](std::string s, int i, double d, char c) { seen.push_back(s + std::to_string(i) + std::to_string(d) + c); }));
    src.Send("x", 1, 0.5, 'z');
    src.Send("y", 2, 0.5, 'w');
    EXPECT_EQ(seen.size(), 2u);
    // std::to_string(0.5) gives six decimals, so the parts are "x", "1", "0.500000" and "z".
    EXPECT_EQ(seen[0], "x10.500000z");
    // One error for each of the two sends: the listener that threw in the first is still
    // registered in the second.
    ASSERT_EQ(capture.Count("Send Event Error"), 2u);
    EXPECT_EQ(capture.records[0].type, Tech::Velmo::Logger::VelmoLogType::Error);
    EXPECT_TRUE(capture.records[0].ex);
}

TEST(EventSourceTest, AllArities) {
    int sum = 0;
    EventSource<int, int> two;
    EventSource<int, int, int> three;
    two.AddListener(Delegate<void(int, int)>([&](int a, int b) { sum += a + b; }));
    three.AddListener(Delegate<void(int, int, int)>([&](int a, int b, int c) { sum += a * b * c; }));
    two.Send(1, 2);
    three.Send(2, 3, 4);
    // 1 + 2 gives 3 and 2 * 3 * 4 gives 24.
    EXPECT_EQ(sum, 27);
    Tech::Velmo::Stage::Core::IEventSource& any = three;
    EXPECT_TRUE(any.Active());
    any.Clear();
    EXPECT_FALSE(three.Active());
}

/*
 * Checks the message dispatcher: which listeners are called, in what order, and what happens when
 * their list changes while a delivery walks it. Receivers append their names to the shared g_calls
 * log, so a test registers them, sends, and compares the log with the expected sequence; the log
 * must be cleared between sends that are compared separately. An action set on a receiver runs
 * inside the delivery, which is how tests add, remove, cancel, throw or send again from there.
 * Some tests repeat with extra quiet listeners or with replacement handlers, where the answers
 * must stay the same.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Msg/FixedMsgHandler.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Msg/WeakMsgHandler.h"

using namespace Tech::Velmo::Msg;
using velmo::test::LogCapture;

namespace {

// Shared by all receivers and free listeners of these tests, so the order of entries is the order
// of calls across different objects.
std::vector<std::string> g_calls;

// Has no receiver object, which makes it the test subject for weak registrations that have nothing
// to watch.
void FreeListener(MsgData*) {
    g_calls.push_back("free");
}

// A receiver that records its calls and can run an action while it is called.
struct Recv : Tech::Velmo::Sys::Object, std::enable_shared_from_this<Recv> {
    explicit Recv(std::string n) : name(std::move(n)) {}
    void OnMsg(MsgData* msg) {
        g_calls.push_back(name);
        // The name is recorded before the action runs, so a receiver whose action throws or
        // removes it still appears in g_calls.
        if (action) action(msg);
    }
    void Other(MsgData*) { g_calls.push_back(name + ".other"); }
    std::string ToString() const override { return "Recv(" + name + ")"; }
    std::string name;
    std::function<void(MsgData*)> action;
};
using RecvPtr = std::shared_ptr<Recv>;

class MsgDispatcherTest : public testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }

    // Four receivers A..D registered under "m", strongly.
    std::vector<RecvPtr> FourListeners() {
        // Each receiver ends up with two owners, this vector and its strong registration. Tests
        // use the index to pick one: 0 is A, 3 is D.
        std::vector<RecvPtr> out;
        for (const char* n : {"A", "B", "C", "D"}) {
            out.push_back(std::make_shared<Recv>(n));
            d.AddListener("m", VELMO_FN(out.back(), &Recv::OnMsg));
        }
        return out;
    }
    // Sends by name alone, so handlers get a null message and an action used with this helper must
    // not dereference it. The log is cleared first and returned as a copy, so the result holds
    // this one delivery.
    std::vector<std::string> Send(std::string_view name = "m") {
        g_calls.clear();
        d.SendMsg(name);
        return g_calls;
    }

    // The test framework builds a new fixture for each test, so registrations do not carry over
    // from one test to the next.
    MsgDispatcher d;
};

using Calls = std::vector<std::string>;

// Listeners that record nothing: padding a name's list past the length from
// which registrations are found through an index instead of a scan.
struct Quiet {
    void OnMsg(MsgData*) {}
};
// Zero leaves the list short enough for the scan; twelve pushes it into the range served by the
// index. A test that loops over both checks that the two ways of finding a listener agree.
constexpr int kFillerCounts[] = {0, 12};
void AddFillers(MsgDispatcher& m, std::vector<Quiet>& quiet) {
    // Registers the address of each element, so the vector must not grow or move its elements
    // while the dispatcher holds these listeners.
    for (auto& q : quiet) m.AddListener("m", VELMO_FN(&q, &Quiet::OnMsg));
}

TEST_F(MsgDispatcherTest, DeliversInRegistrationOrderWithTheMessage) {
    auto rs = FourListeners();
    MsgData* seen = nullptr;
    rs[2]->action = [&](MsgData* m) { seen = m; };
    MsgData msg("m", "x", 1);
    d.SendMsg(msg);
    EXPECT_EQ(g_calls, (Calls{"A", "B", "C", "D"}));
    // The handler gets the caller's own record, not a copy; otherwise a handler could not cancel
    // the message by setting a mark on it.
    EXPECT_EQ(seen, &msg);
    EXPECT_EQ(Send(), (Calls{"A", "B", "C", "D"}));  // null message
    EXPECT_EQ(Send("other"), Calls{});
    EXPECT_EQ(d.ListenerCount("m"), 4);
    EXPECT_TRUE(d.HasListener("m"));
    EXPECT_FALSE(d.HasListener(""));
    EXPECT_EQ(d.ListenerCount("nope"), 0);
}

TEST_F(MsgDispatcherTest, SendWithPairsBuildsTheRecord) {
    auto r = std::make_shared<Recv>("A");
    std::string text;
    r->action = [&](MsgData* m) { text = m->ToString(); };
    d.AddListener("Tap", VELMO_FN(r, &Recv::OnMsg));
    d.SendMsg("Tap", "x", 3, "y", 4);
    // The message name becomes the record's name and the pairs keep the order in which they were
    // passed.
    EXPECT_EQ(text, "MsgData(Tap,x=3,y=4)");
}

TEST_F(MsgDispatcherTest, ListenerIdentity) {
    auto a = std::make_shared<Recv>("A");
    auto raw = std::make_shared<Recv>("R");
    struct Case {
        const char* name;
        std::function<void(MsgDispatcher&)> add;
        // Registrations expected after add, without the fillers. An add that is recognized as a
        // duplicate does not raise it.
        int count;
        Calls firstDelivery;
        // Lower than count where the first delivery drops registrations that cannot be called: two
        // weak free functions go from 2 to 0.
        int countAfter;
    };
    const std::vector<Case> cases = {
        {"receiver strong twice",
         [&](MsgDispatcher& m) {
             m.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
             m.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
         },
         1,
         {"A"},
         1},
        {"receiver weak then strong, bound differently",
         [&](MsgDispatcher& m) {
             // Weak pointer, raw pointer and shared pointer lead to the same receiver and method,
             // so the second and third add find the first registration whatever their weak flag
             // says.
             m.AddListener("m", VELMO_FN(std::weak_ptr<Recv>(a), &Recv::OnMsg), true);
             m.AddListener("m", VELMO_FN(a.get(), &Recv::OnMsg), false);
             m.AddListener("m", VELMO_FN(a, &Recv::OnMsg), true);
         },
         1,
         {"A"},
         1},
        {"member fixed at compile time and bound at run time",
         [&](MsgDispatcher& m) {
             m.AddListener("m", Tech::Velmo::Sys::MakeDelegate(a, &Recv::OnMsg));
             m.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
             // Same receiver but another method. Identity needs both to match, so this makes a
             // second registration.
             m.AddListener("m", Tech::Velmo::Sys::MakeDelegate(a, &Recv::Other));
         },
         2,
         {"A", "A.other"},
         2},
        {"same receiver, two methods",
         [&](MsgDispatcher& m) {
             m.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
             m.AddListener("m", VELMO_FN(a, &Recv::Other));
         },
         2,
         {"A", "A.other"},
         2},
        {"raw receiver owned by shared_ptr, weakly",
         [&](MsgDispatcher& m) { m.AddListener("m", VELMO_FN(raw.get(), &Recv::OnMsg), true); },
         1,
         {"R"},
         1},
        {"free function strong twice",
         [&](MsgDispatcher& m) {
             m.AddListener("m", &FreeListener);
             m.AddListener("m", &FreeListener);
         },
         1,
         {"free"},
         1},
        {"free function weak twice: never called, dropped at first delivery",
         [&](MsgDispatcher& m) {
             // A weak free function matches nothing, not even an equal weak one, so the second add
             // is not seen as a duplicate and the count is 2.
             m.AddListener("m", &FreeListener, true);
             m.AddListener("m", &FreeListener, true);
         },
         2,
         {},
         0},
        {"free function weak then strong",
         [&](MsgDispatcher& m) {
             m.AddListener("m", &FreeListener, true);
             m.AddListener("m", &FreeListener);
         },
         2,
         {"free"},
         1},
        {"one lambda delegate twice, and another lambda",
         [&](MsgDispatcher& m) {
             // Copies of one delegate count as the same listener, while the separately written
             // lambda below is a different one. To remove a lambda later, its delegate has to be
             // kept.
             MsgListener l([](MsgData*) { g_calls.push_back("lambda"); });
             m.AddListener("m", l);
             m.AddListener("m", l);
             m.AddListener("m", [](MsgData*) { g_calls.push_back("lambda2"); });
         },
         2,
         {"lambda", "lambda2"},
         2},
        {"null listener and empty name",
         [&](MsgDispatcher& m) {
             // A null listener and an empty name are both ignored without an error.
             m.AddListener("m", MsgListener());
             m.AddListener("", VELMO_FN(a, &Recv::OnMsg));
         },
         0,
         {},
         0},
    };
    // Every case runs twice, with a short and a long list. Fillers record nothing, so
    // firstDelivery stays the same, and both counts simply rise by the number of fillers.
    for (const int fillers : kFillerCounts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << fillers << " other listeners");
            MsgDispatcher m;
            std::vector<Quiet> quiet(static_cast<std::size_t>(fillers));
            AddFillers(m, quiet);
            c.add(m);
            EXPECT_EQ(m.ListenerCount("m"), c.count + fillers);
            g_calls.clear();
            m.SendMsg("m");
            EXPECT_EQ(g_calls, c.firstDelivery);
            EXPECT_EQ(m.ListenerCount("m"), c.countAfter + fillers);
        }
    }
}

TEST_F(MsgDispatcherTest, HasAndRemoveByListener) {
    for (const int fillers : kFillerCounts) {
        SCOPED_TRACE(testing::Message() << fillers << " other listeners");
        MsgDispatcher m;
        std::vector<Quiet> quiet(static_cast<std::size_t>(fillers));
        AddFillers(m, quiet);
        auto a = std::make_shared<Recv>("A");
        m.AddListener("m", VELMO_FN(a, &Recv::OnMsg), true);
        m.AddListener("m", &FreeListener, true);
        m.AddListener("n", &FreeListener);
        // Registered weakly through the shared pointer but asked for through the raw one: the
        // lookup goes by receiver and method, not by how the delegate was bound.
        EXPECT_TRUE(m.HasListener("m", VELMO_FN(a.get(), &Recv::OnMsg)));
        EXPECT_FALSE(m.HasListener("m", VELMO_FN(a.get(), &Recv::Other)));
        // A free function never matches a weak registration.
        EXPECT_FALSE(m.HasListener("m", &FreeListener));
        // Removes nothing, because the registration under "m" is weak. The count of 2 is the weak
        // receiver plus the weak free function.
        m.RemoveListener("m", &FreeListener);
        EXPECT_EQ(m.ListenerCount("m"), 2 + fillers);
        m.RemoveListener("m", VELMO_FN(a, &Recv::OnMsg));
        EXPECT_EQ(m.ListenerCount("m"), 1 + fillers);
        EXPECT_FALSE(m.HasListener("m", VELMO_FN(a, &Recv::OnMsg)));
        // Added again after removal: one registration, called once.
        m.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
        m.AddListener("m", VELMO_FN(a.get(), &Recv::OnMsg));
        EXPECT_EQ(m.ListenerCount("m"), 2 + fillers);
        g_calls.clear();
        m.SendMsg("m");
        EXPECT_EQ(g_calls, (Calls{"A"}));
        EXPECT_EQ(m.ListenerCount("m"), 1 + fillers);  // the weak free functions went
        EXPECT_TRUE(m.HasListener("n", &FreeListener));
        // Under "n" the same function was registered strongly, so here the removal does find it,
        // and the name is left without listeners.
        m.RemoveListener("n", &FreeListener);
        EXPECT_FALSE(m.HasListener("n"));
        // Removing from an unknown name or an empty one must be harmless.
        m.RemoveListener("never");
        m.RemoveListener("", &FreeListener);
        // Every filler is found and removed one by one, the others stay.
        for (auto& q : quiet) {
            EXPECT_TRUE(m.HasListener("m", VELMO_FN(&q, &Quiet::OnMsg)));
            m.RemoveListener("m", VELMO_FN(&q, &Quiet::OnMsg));
            EXPECT_FALSE(m.HasListener("m", VELMO_FN(&q, &Quiet::OnMsg)));
        }
        // The one left is A; the weak free function went with the delivery above and the fillers
        // with the loop.
        EXPECT_EQ(m.ListenerCount("m"), 1);
        EXPECT_TRUE(m.HasListener("m", VELMO_FN(a, &Recv::OnMsg)));
    }
}

TEST_F(MsgDispatcherTest, WeakRegistrationDoesNotKeepItsReceiver) {
    auto a = std::make_shared<Recv>("A");
    auto b = std::make_shared<Recv>("B");
    d.AddListener("m", VELMO_FN(a, &Recv::OnMsg), true);
    d.AddListener("m", VELMO_FN(b, &Recv::OnMsg), true);
    // The test's own pointer is the sole owner, so the reset below really destroys the receiver.
    EXPECT_EQ(a.use_count(), 1);
    a.reset();
    EXPECT_EQ(d.ListenerCount("m"), 2);  // still counted until a delivery purges it
    // B is registered for OnMsg alone. Asking for Other must give false, also with a dead
    // registration in the same list.
    EXPECT_FALSE(d.HasListener("m", VELMO_FN(b.get(), &Recv::Other)));
    EXPECT_EQ(Send(), (Calls{"B"}));
    EXPECT_EQ(d.ListenerCount("m"), 1);
}

TEST_F(MsgDispatcherTest, WeakReceiverDyingDuringTheDelivery) {
    auto rs = FourListeners();
    auto late = std::make_shared<Recv>("W");
    d.AddListener("m", VELMO_FN(late, &Recv::OnMsg), true);
    // B is called before W, which stands last, so W is alive when the delivery starts and gone
    // when the walk gets to it. It must be skipped and its registration dropped, leaving the four
    // strong ones.
    rs[1]->action = [&](MsgData*) { late.reset(); };
    EXPECT_EQ(Send(), (Calls{"A", "B", "C", "D"}));
    EXPECT_EQ(d.ListenerCount("m"), 4);
}

// What a handler (B, second of A..D) does during a delivery, and what that
// delivery and the next one reach.
TEST_F(MsgDispatcherTest, ChangesDuringADelivery) {
    struct Case {
        const char* name;
        // Runs inside B's call, after A and B were recorded, with the dispatcher, the receivers
        // and the message being delivered.
        std::function<void(MsgDispatcher&, std::vector<RecvPtr>&, MsgData*)> inB;
        Calls thisDelivery;
        Calls nextDelivery;
    };
    auto extra = std::make_shared<Recv>("E");
    // Compare the two lists of each case. A removal takes effect at once for listeners not yet
    // reached, so C drops out, while removing A or B shows only in the next delivery. An added
    // listener waits for the next delivery. Both kinds of cancel stop the walk after B but leave
    // the registrations in place, whereas emptying the name or clearing leaves nothing to call
    // next time.
    const std::vector<Case> cases = {
        {"adds a listener",
         [&](MsgDispatcher& m, std::vector<RecvPtr>&, MsgData*) {
             m.AddListener("m", VELMO_FN(extra, &Recv::OnMsg));
         },
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D", "E"}},
        {"removes a later listener",
         [](MsgDispatcher& m, std::vector<RecvPtr>& rs, MsgData*) {
             m.RemoveListener("m", VELMO_FN(rs[2], &Recv::OnMsg));
         },
         {"A", "B", "D"},
         {"A", "B", "D"}},
        {"removes itself",
         [](MsgDispatcher& m, std::vector<RecvPtr>& rs, MsgData*) {
             m.RemoveListener("m", VELMO_FN(rs[1], &Recv::OnMsg));
         },
         {"A", "B", "C", "D"},
         {"A", "C", "D"}},
        {"removes an earlier listener",
         [](MsgDispatcher& m, std::vector<RecvPtr>& rs, MsgData*) {
             m.RemoveListener("m", VELMO_FN(rs[0], &Recv::OnMsg));
         },
         {"A", "B", "C", "D"},
         {"B", "C", "D"}},
        {"empties the name",
         [](MsgDispatcher& m, std::vector<RecvPtr>&, MsgData*) { m.RemoveListener("m"); },
         {"A", "B"},
         {}},
        {"clears every listener",
         [](MsgDispatcher& m, std::vector<RecvPtr>&, MsgData*) { m.ClearListener(); },
         {"A", "B"},
         {}},
        {"clears, then adds",
         [&](MsgDispatcher& m, std::vector<RecvPtr>&, MsgData*) {
             // The addition after the clear must not be picked up by the walk in progress: B is
             // the last one called, and E first hears the next message.
             m.ClearListener();
             m.AddListener("m", VELMO_FN(extra, &Recv::OnMsg));
         },
         {"A", "B"},
         {"E"}},
        {"cancels the delivery",
         [](MsgDispatcher& m, std::vector<RecvPtr>&, MsgData*) { m.CancelCurrentMsg(); },
         {"A", "B"},
         {"A", "B", "C", "D"}},
        {"cancels the message",
         [](MsgDispatcher&, std::vector<RecvPtr>&, MsgData* msg) { msg->IsCanceled = true; },
         {"A", "B"},
         {"A", "B", "C", "D"}},
        {"throws",
         [](MsgDispatcher&, std::vector<RecvPtr>&, MsgData*) { throw std::runtime_error("boom"); },
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D"}},
        {"drops the last owner of C (held strongly by its registration)",
         [](MsgDispatcher&, std::vector<RecvPtr>& rs, MsgData*) { rs[2].reset(); },
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture cap;
        MsgDispatcher m;
        std::vector<RecvPtr> rs;
        for (const char* n : {"A", "B", "C", "D"}) {
            rs.push_back(std::make_shared<Recv>(n));
            m.AddListener("m", VELMO_FN(rs.back(), &Recv::OnMsg));
        }
        // B is called again in the second delivery, which has to show the result of one change.
        // Without this flag the action would be repeated there, and a cancel would cut the second
        // walk short as well.
        bool once = true;
        rs[1]->action = [&](MsgData* msg) {
            if (once) {
                once = false;
                c.inB(m, rs, msg);
            }
        };
        g_calls.clear();
        MsgData msg("m");
        m.SendMsg(msg);
        EXPECT_EQ(g_calls, c.thisDelivery);
        g_calls.clear();
        // A new record, because the case that cancels the message leaves its mark on the first
        // one.
        MsgData next("m");
        m.SendMsg(next);
        EXPECT_EQ(g_calls, c.nextDelivery);
    }
}

TEST_F(MsgDispatcherTest, RemovalInALargeListThatCompactsDuringTheDelivery) {
    std::vector<RecvPtr> rs;
    for (int i = 0; i < 40; ++i) {
        rs.push_back(std::make_shared<Recv>(std::to_string(i)));
        d.AddListener("m", VELMO_FN(rs.back(), &Recv::OnMsg));
    }
    // 21 live in 40 slots: the first removal inside the delivery compacts.
    for (int i = 20; i < 39; ++i)
        d.RemoveListener("m", VELMO_FN(rs[static_cast<std::size_t>(i)], &Recv::OnMsg));
    // Receiver 0 is called first, so both removals happen before 1 or 2 is reached. The first
    // takes the live count from 21 to 20.
    rs[0]->action = [&](MsgData*) {
        rs[0]->action = nullptr;
        d.RemoveListener("m", VELMO_FN(rs[1], &Recv::OnMsg));
        d.RemoveListener("m", VELMO_FN(rs[2], &Recv::OnMsg));
    };
    auto calls = Send();
    // 1 is skipped; 2 was removed after the compaction, so this walk still reaches it.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "2");
    // Reached are 0, then 2 to 19, then 39: 1 + 18 + 1 = 20.
    EXPECT_EQ(calls.size(), 20u);
    // Now 2 is gone too, which leaves 0, 3 to 19 and 39: 1 + 17 + 1 = 19.
    EXPECT_EQ(Send().size(), 19u);
}

TEST_F(MsgDispatcherTest, NestedDeliveriesShareTheCancelMark) {
    auto rs = FourListeners();
    auto inner = std::make_shared<Recv>("I");
    auto inner2 = std::make_shared<Recv>("I2");
    d.AddListener("inner", VELMO_FN(inner, &Recv::OnMsg));
    d.AddListener("inner", VELMO_FN(inner2, &Recv::OnMsg));

    // A cancel inside the nested delivery also stops the outer one.
    inner->action = [&](MsgData*) { d.CancelCurrentMsg(); };
    rs[1]->action = [&](MsgData*) { d.SendMsg("inner"); };
    // I2 is missing because the cancel stops the inner walk, and C and D because the same mark is
    // still set when the outer walk goes on.
    EXPECT_EQ(Send(), (Calls{"A", "B", "I"}));

    // A nested delivery clears the mark at its start: a cancel made before it is lost.
    inner->action = nullptr;
    rs[1]->action = [&](MsgData*) {
        d.CancelCurrentMsg();
        d.SendMsg("inner");
    };
    // The inner delivery wiped the mark, so both inner receivers run and the outer walk carries on
    // to C and D.
    EXPECT_EQ(Send(), (Calls{"A", "B", "I", "I2", "C", "D"}));

    // Sending a name without listeners leaves the mark alone.
    rs[1]->action = [&](MsgData*) {
        d.CancelCurrentMsg();
        // No walk starts for this name, so nothing resets the mark and the outer delivery stops
        // after B.
        d.SendMsg("nobody");
    };
    EXPECT_EQ(Send(), (Calls{"A", "B"}));

    // A cancel outside any delivery does not stop the next one.
    rs[1]->action = nullptr;
    d.CancelCurrentMsg();
    EXPECT_EQ(Send(), (Calls{"A", "B", "C", "D"}));

    // The message's own mark stays on the message: a nested send of it stops at once.
    rs[1]->action = [&](MsgData* m) {
        m->IsCanceled = true;
        // The record is already canceled, so this send reaches no one. If it did start, it would
        // come back to B, whose action would send again without end.
        d.SendMsg(m);
    };
    MsgData msg("m");
    g_calls.clear();
    d.SendMsg(msg);
    EXPECT_EQ(g_calls, (Calls{"A", "B"}));
}

TEST_F(MsgDispatcherTest, ListenerErrorsAreLoggedAndTheDeliveryGoesOn) {
    auto a = std::make_shared<Recv>("A");
    auto w = std::make_shared<Recv>("W");
    a->action = [](MsgData*) { throw std::runtime_error("boom"); };
    // Throws something that is not a std::exception, so there is no message text to log and the
    // line says "unknown exception".
    w->action = [](MsgData*) { throw 42; };
    d.AddListener("m", VELMO_FN(a, &Recv::OnMsg), false, "strong one");
    d.AddListener("m", VELMO_FN(w, &Recv::OnMsg), true);
    d.AddListener("m", &FreeListener);
    LogCapture cap;
    MsgData msg("m", "x", 1);
    g_calls.clear();
    d.SendMsg(msg);
    // The free function comes after both throwing receivers, which shows that an error ends one
    // call and not the walk.
    EXPECT_EQ(g_calls, (Calls{"A", "W", "free"}));
    ASSERT_EQ(cap.records.size(), 2u);
    EXPECT_EQ(
        cap.records[0].msg,
        "Execute msg handler error, method=Recv::OnMsg, info=strong one, msg=MsgData(m,x=1), error=boom");
    EXPECT_TRUE(cap.records[0].ex);
    // The weak handler's line also names the receiver through its ToString, and info is empty
    // because none was given when it was added.
    EXPECT_EQ(cap.records[1].msg,
              "Execute weak msg handler error, obj=Recv(W), method=Recv::OnMsg, info=, "
              "msg=MsgData(m,x=1), error=unknown exception");
    // A listener that throws stays registered, the weak one included, since its receiver is still
    // alive.
    EXPECT_EQ(d.ListenerCount("m"), 3);
}

// Strong listeners without a compile-time member (a lambda, a member bound at
// run time) are called through their handler: same order, same error line.
TEST_F(MsgDispatcherTest, StrongListenersCalledThroughTheirHandler) {
    auto a = std::make_shared<Recv>("A");
    auto b = std::make_shared<Recv>("B");
    a->action = [](MsgData*) { throw std::runtime_error("bad"); };
    const MsgListener lambda([](MsgData*) {
        g_calls.push_back("lambda");
        throw std::runtime_error("lambda bad");
    });
    d.AddListener("m", lambda, false, "lam");
    d.AddListener("m", Tech::Velmo::Sys::MakeDelegate(a, &Recv::OnMsg));
    d.AddListener("m", Tech::Velmo::Sys::MakeDelegate(b.get(), &Recv::Other));
    LogCapture cap;
    MsgData msg("m");
    g_calls.clear();
    d.SendMsg(msg);
    EXPECT_EQ(g_calls, (Calls{"lambda", "A", "B.other"}));
    ASSERT_EQ(cap.records.size(), 2u);
    // Start and end of the expected lines. The method text between them is left out of the
    // comparison for these two kinds of listener.
    const std::pair<std::string, std::string> lines[] = {
        {"Execute msg handler error, method=", ", info=lam, msg=MsgData(m), error=lambda bad"},
        {"Execute msg handler error, method=", ", info=, msg=MsgData(m), error=bad"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& line = cap.records[i].msg;
        EXPECT_TRUE(line.starts_with(lines[i].first)) << line;
        EXPECT_TRUE(line.ends_with(lines[i].second)) << line;
        EXPECT_TRUE(cap.records[i].ex);
    }

    // A removal during the delivery still skips them.
    b->action = nullptr;
    // A stands before B in the list, so B is removed before its turn. The fresh delegate made here
    // must match the one registered earlier.
    a->action = [&](MsgData*) { d.RemoveListener("m", Tech::Velmo::Sys::MakeDelegate(b.get(), &Recv::Other)); };
    g_calls.clear();
    d.SendMsg(msg);
    // The lambda still throws and is still recorded, since it logs its name first.
    EXPECT_EQ(g_calls, (Calls{"lambda", "A"}));
    EXPECT_EQ(d.ListenerCount("m"), 2);
}

// A registration kind of its own, through the overridable wrapper.
class CountingHandler : public IMsgHandler {
public:
    // Wraps a FixedMsgHandler and gives it no info, so the text passed to AddListener does not
    // reach this kind of registration.
    explicit CountingHandler(MsgListener l) : inner_(std::move(l), std::nullopt) {}
    bool Execute(MsgData* msg) override {
        // Counted before the possible failure, so a call that throws is included.
        ++calls;
        // Thrown outside inner_, so the error leaves Execute and reaches the dispatcher's walk
        // instead of being handled as a listener error.
        if (failWith) throw std::runtime_error(failWith);
        return inner_.Execute(msg);
    }
    // Identity is passed on to the wrapped handler, which lets the dispatcher find duplicates and
    // removals among these registrations too.
    bool IsSameHandler(const MsgListener& l) const override { return inner_.IsSameHandler(l); }
    const std::optional<std::string>& Info() const override { return inner_.Info(); }
    // Shared by all handlers of this class, as is failWith. A test has to zero the count before it
    // measures and set failWith back to null when done, or later tests would see the leftovers.
    static inline int calls = 0;
    static inline const char* failWith = nullptr;

private:
    FixedMsgHandler inner_;
};

class CountingDispatcher : public MsgDispatcher {
protected:
    std::shared_ptr<IMsgHandler> HandlerWrapper(const MsgListener& l, bool,
                                                std::optional<std::string>) override {
        // The weak flag and the info are ignored. A null listener gives a null handler, so there
        // is nothing to register.
        return l ? std::make_shared<CountingHandler>(l) : nullptr;
    }
};

TEST_F(MsgDispatcherTest, OverriddenWrapperAndFailingWalk) {
    CountingDispatcher cd;
    auto a = std::make_shared<Recv>("A");
    auto b = std::make_shared<Recv>("B");
    cd.AddListener("m", VELMO_FN(a, &Recv::OnMsg), true);
    cd.AddListener("m", VELMO_FN(b, &Recv::OnMsg));
    CountingHandler::calls = 0;
    cd.SendMsg("m");
    // Both registrations were run through the overridden kind, although the first was added as
    // weak.
    EXPECT_EQ(CountingHandler::calls, 2);
    EXPECT_NE(cd.Dump().find("CountingHandler"), std::string::npos);

    // A registration that throws out of Execute ends the walk with the delivery error.
    LogCapture cap;
    CountingHandler::failWith = "walk broke";
    g_calls.clear();
    cd.SendMsg("m", "k", 2);
    CountingHandler::failWith = nullptr;
    // The first handler throws before it calls its receiver, and the walk ends there, so neither A
    // nor B is recorded.
    EXPECT_EQ(g_calls, Calls{});
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "Send msg m error, msg=MsgData(m,k=2), exception=walk broke");
    // A failed walk removes nothing: both registrations are still there for the next send.
    EXPECT_EQ(cd.ListenerCount("m"), 2);
}

// A dispatcher whose wrapper makes its own kind of registration for some
// listeners only: long lists that hold one must still find every listener.
class MixedDispatcher : public MsgDispatcher {
protected:
    std::shared_ptr<IMsgHandler> HandlerWrapper(const MsgListener& l, bool weak,
                                                std::optional<std::string> info) override {
        // The info text selects the kind. An absent info does not equal "custom", so such
        // listeners go to the base class with their weak flag and info intact.
        if (l && info == "custom") return std::make_shared<CountingHandler>(l);
        return MsgDispatcher::HandlerWrapper(l, weak, std::move(info));
    }
};

TEST_F(MsgDispatcherTest, LongListsWithRegistrationsOfAnotherKind) {
    MixedDispatcher md;
    // Twelve, as in kFillerCounts, so that the list is long before the custom registration joins
    // it.
    std::vector<Quiet> quiet(12);
    for (auto& q : quiet) md.AddListener("m", VELMO_FN(&q, &Quiet::OnMsg));
    auto a = std::make_shared<Recv>("A");
    auto b = std::make_shared<Recv>("B");
    md.AddListener("m", VELMO_FN(a, &Recv::OnMsg), false, "custom");
    md.AddListener("m", VELMO_FN(a, &Recv::OnMsg));  // already there, as the custom one
    md.AddListener("m", VELMO_FN(b, &Recv::OnMsg));
    // 12 quiet ones, A and B. The second add of A found the custom registration and added nothing.
    EXPECT_EQ(md.ListenerCount("m"), 14);
    EXPECT_TRUE(md.HasListener("m", VELMO_FN(a, &Recv::OnMsg)));
    EXPECT_TRUE(md.HasListener("m", VELMO_FN(&quiet[3], &Quiet::OnMsg)));
    md.RemoveListener("m", VELMO_FN(a, &Recv::OnMsg));  // the custom registration
    md.RemoveListener("m", VELMO_FN(&quiet[3], &Quiet::OnMsg));
    // 11 quiet ones and B are left after A and the fourth quiet one were removed.
    EXPECT_EQ(md.ListenerCount("m"), 12);
    EXPECT_FALSE(md.HasListener("m", VELMO_FN(a, &Recv::OnMsg)));
    // Without the custom one the list is plain again: adds and removes still agree.
    md.AddListener("m", VELMO_FN(a, &Recv::OnMsg));
    md.AddListener("m", VELMO_FN(&quiet[3], &Quiet::OnMsg));
    md.AddListener("m", VELMO_FN(&quiet[4], &Quiet::OnMsg));  // never removed: still there
    // Back to 14: A and the fourth quiet one are new, while the fifth was found and not added
    // twice.
    EXPECT_EQ(md.ListenerCount("m"), 14);
    md.RemoveListener("m", VELMO_FN(&quiet[4], &Quiet::OnMsg));
    md.RemoveListener("m", VELMO_FN(b, &Recv::OnMsg));
    EXPECT_EQ(md.ListenerCount("m"), 12);
    EXPECT_FALSE(md.HasListener("m", VELMO_FN(&quiet[4], &Quiet::OnMsg)));
    EXPECT_TRUE(md.HasListener("m", VELMO_FN(&quiet[3], &Quiet::OnMsg)));
    g_calls.clear();
    md.SendMsg("m");
    // B was removed and the quiet ones record nothing, so A alone shows, called once.
    EXPECT_EQ(g_calls, (Calls{"A"}));
}

TEST_F(MsgDispatcherTest, Dump) {
    auto a = std::make_shared<Recv>("A");
    d.AddListener("first", VELMO_FN(a, &Recv::OnMsg), false, "hero hit");
    d.AddListener("first", VELMO_FN(a, &Recv::Other), true);
    // Added and removed again, so the dump must show no entry for this name.
    d.AddListener("emptied", VELMO_FN(a, &Recv::OnMsg));
    d.RemoveListener("emptied");
    const std::string dump = d.Dump();
    // The handler class shows the kind of each registration, Fixed for strong and Weak for weak.
    // The info gets a line of its own below the handler, and the second registration has none, so
    // no line follows it.
    EXPECT_EQ(dump,
              "[MsgDispatcher] (2)\n\t1> first : 2\n\t\t> Tech.Velmo.Msg.FixedMsgHandler\n\t\t\thero hit"
              "\n\t\t> Tech.Velmo.Msg.WeakMsgHandler");
    d.ClearListener();
    EXPECT_EQ(d.Dump(), "[MsgDispatcher] (0)");
}

TEST_F(MsgDispatcherTest, MsgBusIsOneSharedDispatcher) {
    auto a = std::make_shared<Recv>("A");
    auto b = std::make_shared<Recv>("B");
    a->action = [](MsgData* m) {
        // Sending by name alone passes a null message, so this check is needed for the second send
        // below.
        if (m) m->IsCanceled = true;
    };
    // The bus outlives this test, unlike the fixture's dispatcher. What is registered here has to
    // be cleared at the end, or it would still be there for later tests.
    MsgBus::AddListener("bus.m", VELMO_FN(a, &Recv::OnMsg));
    MsgBus::AddListener("bus.m", VELMO_FN(b, &Recv::OnMsg), true, "b");
    EXPECT_EQ(MsgBus::ListenerCount("bus.m"), 2);
    EXPECT_TRUE(MsgBus::HasListener("bus.m", VELMO_FN(b, &Recv::OnMsg)));
    g_calls.clear();
    // The pair makes the bus build a record, so A can cancel it and B is not reached.
    MsgBus::SendMsg("bus.m", "k", 1);
    EXPECT_EQ(g_calls, (Calls{"A"}));
    g_calls.clear();
    MsgBus::SendMsg("bus.m");  // a null message cannot be canceled by its handler
    EXPECT_EQ(g_calls, (Calls{"A", "B"}));
    MsgBus::RemoveListener("bus.m", VELMO_FN(a, &Recv::OnMsg));
    EXPECT_EQ(MsgBus::ListenerCount("bus.m"), 1);
    // Also drops the strong registrations, which would otherwise keep their receivers alive after
    // the test.
    MsgBus::ClearListener();
    EXPECT_FALSE(MsgBus::HasListener("bus.m"));
}

}  // namespace

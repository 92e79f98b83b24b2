// The iOS callback receiver: one-shot registrations, real-time timeouts and
// answers from native threads.
#include <atomic>

#include "boot/platform/IOSZorvPlatformCallback.h"
#include "host/platform/IOSNativeBridge.h"
#include "tests/boot/ZorvPlatformFixture.h"

using namespace Tech::Velmo::Host;
using Severity = Tech::Velmo::Host::EngineLogSeverity;

namespace {

constexpr const char* kNode = "ZorvCallback";

// Answers during Update, after the engine's beat has pumped the main-thread queue
// and before the routines of the same frame run.
class LateAnswer : public Component {
public:
    // Emptied before it is called, so one assignment runs in one frame only; a test sets it and
    // then steps.
    std::function<void()> action;

protected:
    void Update() override {
        if (auto a = std::exchange(action, nullptr)) a();
    }
};

// Puts the receiver on a node named kNode, the address that Native sends to. Handlers made by Keep
// and KeepTimeout append tagged texts to got, so a test can compare the exact calls and their
// order.
class IOSZorvPlatformCallbackTest : public velmo::test::ZorvPlatformApp {
protected:
    void SetUp() override {
        ZorvPlatformApp::SetUp();
        node = SceneNode::Create(kNode);
        cb = node->AddComponent<IOSZorvPlatformCallback>();
    }
    void TearDown() override {
        // The test's own references go first, so neither component nor node is held by the fixture
        // while the base class tears the app down.
        cb.reset();
        node.reset();
        ZorvPlatformApp::TearDown();
    }
    // Sends from a thread of its own, as the native side does.
    static void Native(std::string method, std::string arg) {
        // Joined before returning, so the message has been delivered when the test goes on; a
        // handler that was put off still waits for the next Step.
        std::thread([=] { IOSNativeBridge::SendMessage(kNode, method, arg); }).join();
    }
    // Keep("cb") answered with "ok" leaves "cb ok" in got. The thread check fails the test if a
    // handler runs directly on the sending thread.
    IOSZorvPlatformCallback::Callback Keep(std::string tag) {
        return [this, tag](const std::string& r) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            got.push_back(tag + " " + r);
        };
    }
    IOSZorvPlatformCallback::TimeoutHandler KeepTimeout(std::string tag) {
        return [this, tag] { got.push_back(tag + " timeout"); };
    }

    std::shared_ptr<SceneNode> node;
    std::shared_ptr<IOSZorvPlatformCallback> cb;
    std::vector<std::string> got;
};

}  // namespace

TEST_F(IOSZorvPlatformCallbackTest, TimeoutRunsOnceInRealTimeAndFreesTheName) {
    app->SetTimeScale(0);  // a paused game still times out
    ASSERT_TRUE(cb->TrySetCallback("LoginResponse", Keep("cb"), 5, KeepTimeout("onT")));
    // 4.9 s stays just under the limit of 5 s; the next step of 0.2 s brings the sum to 5.1 s and
    // past it.
    Step(1, 4.9);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(cb->HasCallback("LoginResponse"));
    Step(1, 0.2);
    EXPECT_EQ(got, (std::vector<std::string>{"onT timeout"}));
    EXPECT_FALSE(cb->HasCallback("LoginResponse"));
    Native("LoginResponse", "too late");
    Step(3, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"onT timeout"}));
    // An answer without a registration still leaves its log line, although no handler gets it.
    EXPECT_EQ(Logged("[IOSZorvPlatformCallback]</color> LoginResponse too late", Severity::Information), 1u);
    EXPECT_TRUE(cb->TrySetCallback("LoginResponse", Keep("again")));
}

TEST_F(IOSZorvPlatformCallbackTest, AnswerBeforeTheTimeoutWinsAndStopsIt) {
    ASSERT_TRUE(cb->TrySetCallback("RechargeResponse", Keep("cb"), 5, KeepTimeout("onT")));
    Step(1, 2);
    Native("RechargeResponse", "failed");
    EXPECT_FALSE(cb->HasCallback("RechargeResponse"));  // out of the table on arrival
    EXPECT_TRUE(got.empty());                            // called at the next beat
    Step();
    EXPECT_EQ(got, (std::vector<std::string>{"cb failed"}));
    // The answer text "failed" is logged as an error, while "too late" in the test above counts as
    // information.
    EXPECT_EQ(Logged("RechargeResponse failed", Severity::Error), 1u);
    // These steps take the clock from 2 s to 12 s, well past the limit of 5 s, so a timeout left
    // running would show up in got.
    Step(10, 1);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(cb->RunningRoutineCount(), 0u);
}

TEST_F(IOSZorvPlatformCallbackTest, AnswerThatArrivedBeforeADueTimeoutKeepsItFromRunning) {
    auto late = node->AddComponent<LateAnswer>();
    ASSERT_TRUE(cb->TrySetCallback("LoginResponse", Keep("cb"), 1, KeepTimeout("onT")));
    // Half of the 1 s limit is used here; the frame of 0.6 s then reaches 1.1 s, so answer and
    // timeout meet in that one frame.
    Step(1, 0.5);
    // Within one frame: the answer arrives after the queue was pumped, then the due timeout routine runs.
    late->action = [this] { cb->LoginResponse("ok"); };
    Step(1, 0.6);
    // Neither handler has run: the answer took the registration, which leaves the timeout nothing
    // to do, and its own handler waits for the next pump of the queue.
    EXPECT_TRUE(got.empty());
    Step();
    EXPECT_EQ(got, (std::vector<std::string>{"cb ok"}));
}

TEST_F(IOSZorvPlatformCallbackTest, RegistrationRules) {
    EXPECT_FALSE(cb->TrySetCallback("", Keep("x")));
    EXPECT_FALSE(cb->TrySetCallback("InitResponse", nullptr));
    ASSERT_TRUE(cb->TrySetCallback("InitResponse", Keep("first"), 3, KeepTimeout("first")));
    // A taken name is refused, and the first registration keeps both its handler and its limit of
    // 3 s.
    EXPECT_FALSE(cb->TrySetCallback("InitResponse", Keep("second"), 1, KeepTimeout("second")));
    Step(1, 2);
    EXPECT_TRUE(got.empty());  // the second attempt started no timeout
    // The sum is now 3.5 s, past the first limit; at 2 s only the refused limit of 1 s would have
    // been due.
    Step(1, 1.5);
    EXPECT_EQ(got, (std::vector<std::string>{"first timeout"}));

    got.clear();
    ASSERT_TRUE(cb->TrySetCallback("LogoutResponse", Keep("old"), 1, KeepTimeout("old")));
    cb->SetCallback("LogoutResponse", Keep("new"));  // replaces it and cancels its timeout
    // The old limit was 1 s, so a timeout that survived the replacement would run in this step.
    Step(1, 2);
    EXPECT_TRUE(got.empty());
    cb->LogoutResponse("bye");
    Step();
    EXPECT_EQ(got, (std::vector<std::string>{"new bye"}));

    got.clear();
    EXPECT_FALSE(cb->RemoveCallback(""));
    EXPECT_FALSE(cb->RemoveCallback("QueryPriceResponse"));
    ASSERT_TRUE(cb->TrySetCallback("QueryPriceResponse", Keep("q"), 1, KeepTimeout("q")));
    EXPECT_TRUE(cb->RemoveCallback("QueryPriceResponse"));
    // Removal has to cancel the timeout along with the handler; at 2 s the limit of 1 s would be
    // over.
    Step(1, 2);
    cb->QueryPriceResponse("price");
    Step();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(Logged("QueryPriceResponse price", Severity::Information), 1u);  // logged and dropped
    EXPECT_EQ(cb->RunningRoutineCount(), 0u);
}

TEST_F(IOSZorvPlatformCallbackTest, FailuresOfHandlersAreLoggedNotPassedOn) {
    ASSERT_TRUE(cb->TrySetCallback("InitResponse", Keep("x"), 1, [] { throw std::runtime_error("timeout handler broke"); }));
    Step(1, 1.5);
    EXPECT_EQ(Logged("InitResponse timeout callback failed **** ", Severity::Error), 1u);
    // The name is free again even though its timeout handler threw.
    EXPECT_FALSE(cb->HasCallback("InitResponse"));

    cb->SetCallback("LoginResponse", [](const std::string&) { throw std::runtime_error("game bug"); });
    cb->LoginResponse("ok");
    // The handler throws here, inside the pump of the main-thread queue, and not in the
    // LoginResponse call above.
    Step();
    EXPECT_EQ(engineLog->Count("Main thread callback error : "), 1u);

    // A disabled component cannot start a timeout: the registration is taken back.
    cb->SetEnabled(false);
    EXPECT_FALSE(cb->TrySetCallback("BindFacebookResponse", Keep("x"), 1, KeepTimeout("x")));
    EXPECT_FALSE(cb->HasCallback("BindFacebookResponse"));
    EXPECT_TRUE(cb->TrySetCallback("BindFacebookResponse", Keep("x")));  // no timeout needs no routine
}

TEST_F(IOSZorvPlatformCallbackTest, AnswersAfterDestructionAreDroppedSilently) {
    ASSERT_TRUE(cb->TrySetCallback("GetAdjustAdidResponse", Keep("queued"), 5, KeepTimeout("queued")));
    ASSERT_TRUE(cb->TrySetCallback("LoginResponse", Keep("waiting"), 5, KeepTimeout("waiting")));
    Native("GetAdjustAdidResponse", "adid");  // queued before the destruction
    // Clears the lines logged so far, so the count at the end covers only what happens from the
    // destruction on.
    engineLog->Clear();
    Component::DestroyImmediate(cb);
    EXPECT_FALSE(cb->HasCallback("LoginResponse"));
    EXPECT_FALSE(IOSNativeBridge::SendMessage(kNode, "LoginResponse", "after"));
    // The test's cb still keeps the object alive, so the method can be called without the bridge;
    // it must neither log nor reach a handler.
    cb->LoginResponse("after, called directly");
    // Ten seconds exceed both limits of 5 s, and the first frame pumps the queue that held "adid".
    Step(10, 1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(engineLog->Count("[IOSZorvPlatformCallback]"), 0u);
}

TEST_F(IOSZorvPlatformCallbackTest, NamedMessagesAndEveryAnswerMethodReport) {
    const std::vector<std::string> names = {"InitResponse", "LoginResponse", "LogoutResponse", "QueryPriceResponse", "RechargeResponse",
                                            "BindFacebookResponse", "BindBySocialResponse", "FacebookShareResponse",
                                            "FacebookShareLinkResponse", "GetAdjustAdidResponse"};
    for (const auto& n : names) cb->SetCallback(n, Keep(n));
    // Each send is joined before the next starts, so the answers queue in the order of names and
    // got can be compared index by index.
    for (const auto& n : names) Native(n, "via native");
    EXPECT_FALSE(IOSNativeBridge::SendMessage(kNode, "NotAnAnswer", "x"));
    Step();
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got[i], names[i] + " via native");
    cb->SetCallback("LoginResponse", Keep("message"));
    EXPECT_TRUE(node->SendMessage("LoginResponse", std::string("on main")));
    Step();
    EXPECT_EQ(got.back(), "message on main");
}

// Races three sending threads against registration, replacement, removal and timeout on the main
// thread. The exact number of calls depends on timing, so the checks cover the thread the handlers
// run on and the state left at the end.
TEST_F(IOSZorvPlatformCallbackTest, NativeThreadsAnswerWhileTheMainThreadRegistersAndTimesOut) {
    constexpr int kPerThread = 1500;
    const std::vector<std::string> names = {"InitResponse", "LoginResponse", "RechargeResponse"};
    std::atomic<int> sent{0};
    std::vector<std::thread> natives;
    for (const auto& name : names)
        natives.emplace_back([&, name] {
            for (int i = 0; i < kPerThread; ++i) {
                IOSNativeBridge::SendMessage(kNode, name, "r");
                // Counted after the send, so the main loop sees 4500 only when no send is still
                // under way.
                sent.fetch_add(1);
                if (i % 16 == 0) std::this_thread::yield();
            }
        });
    // Plain integers are enough because the handlers that change them run on the main thread,
    // within Step.
    int timeouts = 0, calls = 0;
    // At least 50 rounds, so removals, replacements and timeouts get their turns even if the
    // senders finish early.
    for (int round = 0; sent.load() < kPerThread * 3 || round < 50; ++round) {
        // The result is ignored on purpose of the race: a name still registered from an earlier
        // round is simply refused.
        for (const auto& name : names)
            cb->TrySetCallback(name, [&](const std::string&) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                ++calls;
            }, 0.01f, [&] { ++timeouts; });
        if (round % 7 == 0) cb->RemoveCallback("LoginResponse");
        if (round % 5 == 0) cb->SetCallback("InitResponse", [&](const std::string&) { ++calls; });
        // Steps of 0.005 s against a limit of 0.01 s let a registration live for about two rounds
        // before it times out.
        Step(1, 0.005);
    }
    for (auto& t : natives) t.join();
    // With the senders gone, two frames of 1 s drain the queue and run out each remaining limit of
    // 0.01 s.
    Step(2, 1);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(cb->RunningRoutineCount(), 0u);
    // Registrations with a timeout all ended, by an answer, a timeout or a removal.
    EXPECT_FALSE(cb->HasCallback("LoginResponse"));
    EXPECT_FALSE(cb->HasCallback("RechargeResponse"));
}

/*
 * Checks when the frame bus calls its registered objects and when it lets them go. Each Step() of
 * the fixture advances the engine by frames of a given length, and the value returned by OnFrame()
 * decides what follows: zero or more is the wait in seconds before the next call, a negative value
 * leaves the bus. Adds and removals are queued and take effect at the next beat, while Exist()
 * already answers with the queued changes counted in. The tests therefore often step once more
 * before they look at the result.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Frames/OnFrameProxy.h"

using namespace Tech::Velmo;
using Stage::Frames::FrameBus;
using Stage::Frames::IOnFrame;

namespace {

// Returns the scripted delays in turn (the last one repeats) and records the frame of each call.
struct Probe : Sys::Object, IOnFrame {
    // The results must hold at least one value, since the first call reads index 0.
    explicit Probe(std::vector<float> r, std::string n = "probe")
        : results(std::move(r)), name(std::move(n)) {}
    float OnFrame() override {
        calls.push_back(Stage::Core::VelmoEngine::FrameCount());
        // Runs after the frame is recorded, so a callback that throws still counts as a call.
        if (onCall) onCall();
        // With results {0, -1} the first call reads index 0, and the second and later ones read
        // index 1.
        float r = results[std::min(calls.size() - 1, results.size() - 1)];
        return r;
    }
    std::string ToString() const override { return "Probe(" + name + ")"; }
    std::vector<float> results;
    std::string name;
    std::vector<std::uint32_t> calls;
    std::function<void()> onCall;
};

// Gives separate objects the same hash code, to show that the bus uses the hash as its key.
struct SameHash : Probe {
    using Probe::Probe;
    std::int32_t GetHashCode() const override { return 42; }
};

// Starts the engine before each test, so frame numbers count from 1 at the first step.
class FrameBusTest : public velmo::test::EngineTest {
protected:
    void SetUp() override { StartEngine(); }
};

// One row of the delay table: the scripted results, the length and number of the frames to run,
// and the frame numbers at which a call is expected.
struct DelayCase {
    const char* name;
    std::vector<float> results;
    double frameSeconds;
    int frames;
    std::vector<std::uint32_t> calls;
};

class FrameBusDelayTest : public FrameBusTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FrameBusDelayTest, DelayAccumulatesFrameTimes) {
    const auto& c = GetParam();
    auto p = std::make_shared<Probe>(c.results);
    FrameBus::Add(p);
    Step(c.frameSeconds, c.frames);
    EXPECT_EQ(p->calls, c.calls);
}

// The wait ends at the first frame whose summed time reaches the delay, and the sum then starts
// again from zero. JustUnder: 0.25, 0.5, 0.75 passes 0.6 on the third frame after the call, giving
// 1, 4, 7. WaitThenLeave: four quarters make the full second at frame 5, where -0.5 ends it.
// LongFrames shows that a frame longer than the delay still gives one call, not three.
INSTANTIATE_TEST_SUITE_P(
    Delays, FrameBusDelayTest,
    ::testing::Values(DelayCase{"EveryFrame", {0}, 0.25, 3, {1, 2, 3}},
                      // 0.5 at frame 1: frames 2 and 3 add 0.25 each and reach it at frame 3.
                      DelayCase{"HalfSecondQuarterFrames", {0.5f}, 0.25, 7, {1, 3, 5, 7}},
                      DelayCase{"JustUnder", {0.6f}, 0.25, 7, {1, 4, 7}},
                      DelayCase{"LongFrames", {0.1f}, 0.3, 3, {1, 2, 3}},
                      DelayCase{"LeaveAfterTwo", {0, -1}, 0.25, 5, {1, 2}},
                      DelayCase{"WaitThenLeave", {1, -0.5f}, 0.25, 8, {1, 5}}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(FrameBusTest, NegativeResultLeavesButExistsUntilNextBeat) {
    auto p = std::make_shared<Probe>(std::vector<float>{-1});
    FrameBus::Add(p);
    EXPECT_TRUE(FrameBus::Exist(p));  // pending add
    Step();
    EXPECT_EQ(p->calls.size(), 1u);
    EXPECT_TRUE(FrameBus::Exist(p));  // removal pending
    Step();
    // The beat applied the pending removal before making its calls, so the count below stays at
    // one.
    EXPECT_FALSE(FrameBus::Exist(p));
    EXPECT_EQ(p->calls.size(), 1u);
}

TEST_F(FrameBusTest, AddThenRemoveInOneFrameLeavesItUnregistered) {
    auto p = std::make_shared<Probe>(std::vector<float>{0});
    FrameBus::Add(p);
    FrameBus::Remove(p);
    EXPECT_FALSE(FrameBus::Exist(p));
    Step(0.25, 2);
    EXPECT_TRUE(p->calls.empty());
}

TEST_F(FrameBusTest, RemoveThenAddKeepsItWithFreshTiming) {
    auto p = std::make_shared<Probe>(std::vector<float>{10});
    FrameBus::Add(p);
    Step();
    ASSERT_EQ(p->calls.size(), 1u);  // now waiting ten seconds
    FrameBus::Remove(p);
    FrameBus::Add(p);
    EXPECT_TRUE(FrameBus::Exist(p));
    // Without fresh timing the old ten-second wait would still hold and this step would make no
    // call.
    Step();
    EXPECT_EQ(p->calls.size(), 2u);
}

TEST_F(FrameBusTest, ChangesInsideCallbacksApplyAtTheNextBeat) {
    auto later = std::make_shared<Probe>(std::vector<float>{0}, "later");
    auto victim = std::make_shared<Probe>(std::vector<float>{0}, "victim");
    auto adder = std::make_shared<Probe>(std::vector<float>{0}, "adder");
    FrameBus::Add(victim);
    FrameBus::Add(adder);
    Step();
    // Set after the first step, so that both probes are already registered when the changes are
    // made from inside a beat, here in frame 2.
    adder->onCall = [&] {
        FrameBus::Add(later);
        FrameBus::Remove(victim);
    };
    victim->calls.clear();
    Step();  // victim runs before or after adder; either way it is called in this beat
    EXPECT_TRUE(later->calls.empty());
    // Stops the adder from queueing the same changes again in frame 3.
    adder->onCall = nullptr;
    const auto victimCalls = victim->calls.size();
    Step();
    EXPECT_EQ(later->calls, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(victim->calls.size(), victimCalls);
}

TEST_F(FrameBusTest, WeakEntryDropsWhenItsTargetDies) {
    auto p = std::make_shared<Probe>(std::vector<float>{0});
    FrameBus::Add(p, true);
    Step();
    EXPECT_EQ(p->calls.size(), 1u);
    // The bus also holds entries of the engine's own, such as the main-thread pump, so the checks
    // compare with this count rather than with a fixed number.
    const std::size_t withProbe = FrameBus::Count();
    const auto counted = FrameBus::CountByType();
    int probes = 0;
    for (const auto& [type, n] : counted)
        if (type.find("Probe") != std::string::npos) probes += n;
    EXPECT_EQ(probes, 1);

    p.reset();
    // The entry is still there but has no type any more.
    int after = 0;
    for (const auto& [type, n] : FrameBus::CountByType())
        if (type.find("Probe") != std::string::npos) after += n;
    EXPECT_EQ(after, 0);
    EXPECT_EQ(FrameBus::Count(), withProbe);
    // The dead target makes the entry ask to leave, but that removal is only queued. The count
    // therefore drops one beat later.
    Step();  // returns -1
    EXPECT_EQ(FrameBus::Count(), withProbe);
    Step();
    EXPECT_EQ(FrameBus::Count(), withProbe - 1);
}

TEST_F(FrameBusTest, StrongEntryKeepsItsTargetAlive) {
    auto p = std::make_shared<Probe>(std::vector<float>{0});
    std::weak_ptr<Probe> weak = p;
    FrameBus::Add(p);
    // From here the bus entry is what keeps the probe alive. The weak pointer observes it without
    // adding an owner.
    p.reset();
    Step(0.25, 2);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->calls.size(), 2u);
}

TEST_F(FrameBusTest, ResetRestartsTheWaitOfCalledEntriesOnly) {
    auto p = std::make_shared<Probe>(std::vector<float>{0, 100});
    FrameBus::Add(p);
    FrameBus::Reset(p, 2);  // only pending: ignored
    Step(0.25);
    Step(0.25);  // returns 100 here
    ASSERT_EQ(p->calls, (std::vector<std::uint32_t>{1, 2}));
    // Replaces the wait of 100 seconds. Three quarter frames reach 0.75 and make no call, the
    // fourth reaches 1.0 and does.
    FrameBus::Reset(p, 1);  // due after one second from now
    Step(0.25, 3);
    EXPECT_EQ(p->calls.size(), 2u);
    Step(0.25);
    EXPECT_EQ(p->calls.size(), 3u);
    // The third call returned 100 again, as the last result repeats, so without this reset the
    // next step would make no call.
    FrameBus::Reset(p);  // due at the next beat
    Step(0.25);
    EXPECT_EQ(p->calls.size(), 4u);
}

TEST_F(FrameBusTest, EqualHashCodesShareOneSlot) {
    auto first = std::make_shared<SameHash>(std::vector<float>{0}, "first");
    auto second = std::make_shared<SameHash>(std::vector<float>{0}, "second");
    FrameBus::Add(first);
    // Takes the slot of the first probe while that one is still pending, so the first is never
    // called.
    FrameBus::Add(second);
    Step(0.25, 2);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls.size(), 2u);
    EXPECT_TRUE(FrameBus::Exist(first.get()));  // same key
    // Removes by key, and therefore takes out the second probe, which holds the slot now.
    FrameBus::Remove(first);
    Step();
    EXPECT_FALSE(FrameBus::Exist(second.get()));
}

TEST_F(FrameBusTest, ThrowingCallbackIsLoggedOnceAndRemoved) {
    auto bad = std::make_shared<Probe>(std::vector<float>{0}, "bad");
    bad->onCall = [] { throw std::runtime_error("frame broke"); };
    auto good = std::make_shared<Probe>(std::vector<float>{0}, "good");
    FrameBus::Add(bad);
    FrameBus::Add(good);
    Step(0.25, 3);
    EXPECT_EQ(bad->calls.size(), 1u);
    EXPECT_EQ(good->calls.size(), 3u);
    EXPECT_EQ(log.Count("Execute OnFrame() Error : Probe(bad)"), 1u);
    // The failing probe is dropped after its first throw, so three frames leave one record, not
    // three.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_TRUE(log.records[0].ex);
    EXPECT_FALSE(FrameBus::Exist(bad));
}

TEST_F(FrameBusTest, AbsentObjectsAreIgnored) {
    FrameBus::Add(nullptr);
    // The casts give the null a pointer type, so that the raw-pointer form of each call is the one
    // tested.
    FrameBus::Remove(static_cast<const IOnFrame*>(nullptr));
    FrameBus::Reset(static_cast<const IOnFrame*>(nullptr), 1);
    EXPECT_FALSE(FrameBus::Exist(static_cast<const IOnFrame*>(nullptr)));
    Step();
    EXPECT_TRUE(log.records.empty());
}

TEST_F(FrameBusTest, CountByTypeAndDetail) {
    auto a = std::make_shared<Probe>(std::vector<float>{0.5f}, "a");
    auto b = std::make_shared<Probe>(std::vector<float>{0.5f}, "b");
    FrameBus::Add(a);
    FrameBus::Add(b);
    Step(0.25);
    auto counts = FrameBus::CountByType();
    EXPECT_EQ(counts["Tech.Velmo.Stage.Frames.OnFrameProxy"], 1);  // the main-thread pump
    int probes = 0;
    for (const auto& [type, n] : counts)
        if (type.find("Probe") != std::string::npos) probes += n;
    EXPECT_EQ(probes, 2);

    const std::string dump = FrameBus::Dump();
    EXPECT_NE(
        dump.find(
            "OnFrame(Tech.Velmo.Stage.Frames.OnFrameProxy,callTime=0.0000,passTime=0.0000,execTime=0.0000)"
            "\nOnFrameProxy(MainThreadCallback)"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find(",callTime=0.5000,passTime=0.0000,execTime=0.0000)\nProbe(a)"), std::string::npos)
        << dump;
    // Half a quarter frame is 0.125 seconds, less than the wait of 0.5. The probe is not called
    // and the time shows up as passTime.
    Step(0.25 / 2);
    EXPECT_NE(FrameBus::Dump().find(",callTime=0.5000,passTime=0.1250,execTime=0.0000)\nProbe(b)"),
              std::string::npos);
}

TEST_F(FrameBusTest, ProxyTextAndAbsentFunction) {
    Stage::Frames::OnFrameProxy empty;
    EXPECT_EQ(empty.ToString(), "OnFrameProxy()");
    // With no function to call, the proxy returns the negative value that makes the bus drop it.
    EXPECT_EQ(empty.OnFrame(), -1.0f);
    Stage::Frames::OnFrameProxy named(Sys::Delegate<float()>([] { return 2.0f; }), "x");
    EXPECT_EQ(named.ToString(), "OnFrameProxy(x)");
    EXPECT_EQ(named.OnFrame(), 2.0f);
}

// Leaves the engine unstarted, because each test picks develop or release mode itself.
class FrameBusDevelopTest : public velmo::test::EngineTest {};

TEST_F(FrameBusDevelopTest, DevelopModeMeasuresCallbackTime) {
    StartEngine(true);
    auto p = std::make_shared<Probe>(std::vector<float>{0});
    p->onCall = [this] { clock->Advance(0.001); };  // 1 ms of wall time inside the callback
    FrameBus::Add(p);
    Step(0.25, 2);
    // Two calls of 1 ms each add up to 20000, which is 10000 for each millisecond.
    EXPECT_NE(FrameBus::Dump().find("execTime=20000.0000)\nProbe(probe)"), std::string::npos)
        << FrameBus::Dump();
}

TEST_F(FrameBusDevelopTest, ReleaseModeDoesNotMeasure) {
    StartEngine(false);
    auto p = std::make_shared<Probe>(std::vector<float>{0});
    p->onCall = [this] { clock->Advance(0.001); };
    FrameBus::Add(p);
    Step(0.25, 2);
    EXPECT_NE(FrameBus::Dump().find("execTime=0.0000)\nProbe(probe)"), std::string::npos) << FrameBus::Dump();
}

}  // namespace

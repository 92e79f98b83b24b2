/*
 * Checks the command bus, which keeps one queue, or channel, per target and runs the commands of a
 * channel one after another. Execute() starts a command at once if its target is idle and polls
 * IsEnd() straight away; otherwise the command waits. OnFrame() polls the running commands and,
 * when one ends, starts the next in the same frame. The scripted commands write their calls into a
 * list shared with the fixture, and the tests compare that list after each step. The bus state is
 * static, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Cmds/GameCmdBus.h"
#include "velmo_stage/Cmds/GameCmdProxy.h"

using namespace Tech::Velmo;
using Stage::Cmds::CmdTarget;
using Stage::Cmds::GameCmdBus;
using Stage::Cmds::GameCmdProxy;
using Stage::Cmds::IGameCmd;
using velmo::test::LogCapture;

namespace {

// Keeps the hash and equality it inherits, so two heroes with the same name remain different
// targets.
struct Hero : Sys::Object {
    explicit Hero(std::string n) : name(std::move(n)) {}
    std::string ToString() const override { return "Hero(" + name + ")"; }
    std::string name;
};
using HeroPtr = std::shared_ptr<Hero>;

// A scripted command: records its calls, ends after `framesToRun` polls.
struct Step : IGameCmd {
    // The parameter polls hides the member of that name here, so it sets pollsUntilEnd while the
    // member counter starts at 0.
    Step(CmdTarget t, std::string n, std::vector<std::string>& out, int polls = 0)
        : target(std::move(t)), name(std::move(n)), log(out), pollsUntilEnd(polls) {}
    CmdTarget Target() const override { return target; }
    void Execute() override {
        log.push_back(name + ".exec");
        if (onExecute) onExecute();
    }
    bool IsEnd() override {
        log.push_back(name + ".poll");
        if (onPoll) onPoll();
        // With pollsUntilEnd 0 the first poll already ends the command; with 2 the third one does.
        // The counter rises after onPoll has run, so inside onPoll it holds the number of earlier
        // polls.
        return polls++ >= pollsUntilEnd;
    }
    std::string ToString() const override { return "Step(" + name + ")"; }
    CmdTarget target;
    std::string name;
    // Refers to the fixture's list, so a command must not be polled after the fixture is gone.
    std::vector<std::string>& log;
    int pollsUntilEnd;
    int polls = 0;
    std::function<void()> onExecute;
    std::function<void()> onPoll;
};

class GameCmdBusTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Play() lifts a pause that a test left behind. ClearAll() empties the channels, and the frame
    // after it lets the idle ones go, so that ChannelCount() starts from 0. In TearDown() this
    // happens before the list used by the commands is destroyed.
    static void reset() {
        GameCmdBus::Play();
        GameCmdBus::ClearAll();
        GameCmdBus::OnFrame();
    }
    std::shared_ptr<Step> Cmd(const CmdTarget& t, const std::string& name, int polls = 0) {
        return std::make_shared<Step>(t, name, calls, polls);
    }
    // Hands over the calls recorded so far and leaves the list empty, so each check sees just what
    // happened since the last one.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    HeroPtr a = std::make_shared<Hero>("a");
    HeroPtr b = std::make_shared<Hero>("b");
    // Must stay below the heroes: members are initialised in the order of their declaration.
    CmdTarget ta = CmdTarget::Of(a);
    CmdTarget tb = CmdTarget::Of(b);
    std::vector<std::string> calls;
    LogCapture log;
};

using Calls = std::vector<std::string>;

TEST_F(GameCmdBusTest, CommandsEndingAtOnceRunInsideExecute) {
    GameCmdBus::Execute(Cmd(ta, "1"));
    EXPECT_EQ(Take(), (Calls{"1.exec", "1.poll"}));
    GameCmdBus::Execute(Cmd(ta, "2"));
    GameCmdBus::Execute(Cmd(ta, "3"));
    EXPECT_EQ(Take(), (Calls{"2.exec", "2.poll", "3.exec", "3.poll"}));
    EXPECT_EQ(GameCmdBus::CmdCount(ta), 0);
    // The channel outlives its last command and is dropped by the next frame.
    EXPECT_EQ(GameCmdBus::ChannelCount(), 1);
    GameCmdBus::OnFrame();
    EXPECT_EQ(GameCmdBus::ChannelCount(), 0);
}

TEST_F(GameCmdBusTest, NextCommandStartsInTheFrameTheCurrentOneEnds) {
    GameCmdBus::Execute(Cmd(ta, "long", 2));
    GameCmdBus::Execute(Cmd(ta, "next"));
    EXPECT_EQ(Take(), (Calls{"long.exec", "long.poll"}));
    // The count covers the running command as well as the waiting one.
    EXPECT_EQ(GameCmdBus::CmdCount(ta), 2);
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"long.poll"}));
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"long.poll", "next.exec", "next.poll"}));
    EXPECT_EQ(GameCmdBus::CmdCount(ta), 0);
}

TEST_F(GameCmdBusTest, TargetsRunSideBySide) {
    GameCmdBus::Execute(Cmd(ta, "a1", 1));
    GameCmdBus::Execute(Cmd(tb, "b1", 1));
    GameCmdBus::Execute(Cmd(ta, "a2", 5));
    EXPECT_EQ(GameCmdBus::CmdCount(a), 2);
    EXPECT_EQ(GameCmdBus::CmdCount(b), 1);
    EXPECT_EQ(GameCmdBus::GetCurrentCmd(b)->ToString(), "Step(b1)");
    Take();
    GameCmdBus::OnFrame();
    // Channel a is worked through first, including the start of its next command, and then channel
    // b. The second poll ends a1 and b1, while a2 needs more polls and stays.
    EXPECT_EQ(Take(), (Calls{"a1.poll", "a2.exec", "a2.poll", "b1.poll"}));
    EXPECT_EQ(GameCmdBus::CmdCount(a), 1);
    EXPECT_EQ(GameCmdBus::CmdCount(b), 0);
    EXPECT_EQ(GameCmdBus::CmdCount(CmdTarget()), 0);
    EXPECT_EQ(GameCmdBus::CmdCount(std::make_shared<Hero>("idle")), 0);
}

TEST_F(GameCmdBusTest, ChannelsFollowTheTargetsHash) {
    // Equal strings share a channel; equal-looking objects do not.
    GameCmdBus::Execute(Cmd(CmdTarget::Of("ui"), "s1", 3));
    GameCmdBus::Execute(Cmd(CmdTarget::Of(std::string("ui")), "s2"));
    EXPECT_EQ(GameCmdBus::CmdCount("ui"), 2);
    GameCmdBus::Execute(Cmd(CmdTarget::Of(std::make_shared<Hero>("x")), "h1", 3));
    GameCmdBus::Execute(Cmd(CmdTarget::Of(std::make_shared<Hero>("x")), "h2", 3));
    // One channel for both "ui" strings and one for each hero.
    EXPECT_EQ(GameCmdBus::ChannelCount(), 3);
}

TEST_F(GameCmdBusTest, ClearDropsTheCurrentCommandForGood) {
    auto current = Cmd(ta, "c", 100);
    GameCmdBus::Execute(current);
    GameCmdBus::Execute(Cmd(ta, "queued"));
    GameCmdBus::Clear(a);
    EXPECT_EQ(GameCmdBus::GetCurrentCmd(a), nullptr);
    EXPECT_EQ(GameCmdBus::CmdCount(a), 0);
    Take();
    GameCmdBus::OnFrame();
    GameCmdBus::OnFrame();
    // The cleared command is not polled again, and the queued one does not start in its place.
    EXPECT_EQ(Take(), Calls{});
    GameCmdBus::Clear(CmdTarget());
}

TEST_F(GameCmdBusTest, PausedBusQueuesButStartsNothing) {
    GameCmdBus::Pause();
    EXPECT_TRUE(GameCmdBus::IsPaused());
    GameCmdBus::Execute(Cmd(ta, "p"));
    EXPECT_EQ(GameCmdBus::CmdCount(a), 1);
    EXPECT_EQ(GameCmdBus::GetCurrentCmd(a), nullptr);
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), Calls{});
    GameCmdBus::Play();
    // Play() starts nothing by itself; the waiting command begins with the next frame.
    EXPECT_EQ(Take(), Calls{});
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"p.exec", "p.poll"}));
}

TEST_F(GameCmdBusTest, LongQueueRunsInOrder) {
    GameCmdBus::Pause();
    std::vector<int> order;
    // The pause makes the commands pile up. As each of them ends at its first poll, a single frame
    // then runs the whole queue.
    for (int i = 0; i < 100; ++i)
        GameCmdBus::Execute(std::make_shared<GameCmdProxy>(a, [&order, i] { order.push_back(i); }));
    EXPECT_EQ(GameCmdBus::CmdCount(a), 100);
    GameCmdBus::Play();
    GameCmdBus::OnFrame();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(GameCmdBus::CmdCount(a), 0);
}

TEST_F(GameCmdBusTest, ProxyWithoutEndFunctionEndsRightAfterExecute) {
    int ran = 0;
    bool done = false;
    GameCmdBus::Execute(std::make_shared<GameCmdProxy>(a, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(GameCmdBus::CmdCount(a), 0);
    auto waiting = std::make_shared<GameCmdProxy>(
        "door", [&] { ++ran; }, [&] { return done; });
    GameCmdBus::Execute(waiting);
    // The command has no function to run and no end function. It is accepted, waits its turn and
    // ends at once, so ran stays at 2.
    GameCmdBus::Execute(std::make_shared<GameCmdProxy>("door", nullptr));
    EXPECT_EQ(GameCmdBus::CmdCount("door"), 2);
    EXPECT_EQ(waiting->Target().ToString(), "door");
    done = true;
    GameCmdBus::OnFrame();
    EXPECT_EQ(GameCmdBus::CmdCount("door"), 0);
    EXPECT_EQ(ran, 2);
}

TEST_F(GameCmdBusTest, CommandsStartingCommandsFromInside) {
    auto first = Cmd(ta, "first", 1);
    first->onExecute = [&] {
        // Both calls are made while "first" is still inside its own Execute(), before its first
        // poll. That is why the calls of "other" appear between first.exec and first.poll.
        GameCmdBus::Execute(Cmd(ta, "own"));    // own target is busy: only queued
        GameCmdBus::Execute(Cmd(tb, "other"));  // idle target: starts at once
    };
    GameCmdBus::Execute(first);
    EXPECT_EQ(Take(), (Calls{"first.exec", "other.exec", "other.poll", "first.poll"}));
    EXPECT_EQ(GameCmdBus::CmdCount(a), 2);
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"first.poll", "own.exec", "own.poll"}));
}

TEST_F(GameCmdBusTest, FailuresAreLoggedAndTheQueueGoesOn) {
    auto badExec = Cmd(ta, "badExec");
    badExec->onExecute = [] { throw std::runtime_error("exec broke"); };
    auto badEnd = Cmd(ta, "badEnd", 5);
    badEnd->onPoll = [] { throw std::runtime_error("poll broke"); };
    GameCmdBus::Execute(badExec);
    GameCmdBus::Execute(Cmd(ta, "after1"));
    // A command that throws in Execute() is given up without a poll, and the channel is free for
    // the next one.
    EXPECT_EQ(Take(), (Calls{"badExec.exec", "after1.exec", "after1.poll"}));
    GameCmdBus::Execute(badEnd);
    GameCmdBus::Execute(Cmd(ta, "after2"));
    // The throw counts as the end of the command, although its script asks for five more polls.
    EXPECT_EQ(Take(), (Calls{"badEnd.exec", "badEnd.poll", "after2.exec", "after2.poll"}));
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].msg, "Execute GameCmd error, cmd=Step(badExec), msg=exec broke");
    EXPECT_EQ(log.records[1].msg, "Execute Cmd.IsEnd() error, cmd=Step(badEnd), msg=poll broke");
    EXPECT_TRUE(log.records[0].ex && log.records[1].ex);

    log.records.clear();
    GameCmdBus::Execute(Cmd(CmdTarget(), "nobody"));
    GameCmdBus::Execute(nullptr);
    // Only the command without a target leaves a record; the null command is ignored silently.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].msg, "Target object is null, cmd=Step(nobody)");
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(GameCmdBusTest, ChannelGivenWorkLaterInTheSameFrameIsKept) {
    // a's channel is found idle first; b's command then gives a new work.
    GameCmdBus::Execute(Cmd(ta, "a0", 1));
    auto bCmd = Cmd(tb, "b0", 1);
    bCmd->onPoll = [&] {
        // The first poll happens inside Execute() with polls at 0. The value 1 marks the second
        // poll, which runs in OnFrame() after channel a has finished a0.
        if (bCmd->polls == 1) GameCmdBus::Execute(Cmd(ta, "late", 3));
    };
    GameCmdBus::Execute(bCmd);
    Take();
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"a0.poll", "b0.poll", "late.exec", "late.poll"}));
    // The late command needs more polls and is still running. If the channel had been dropped for
    // being idle earlier in the frame, the command would be lost and the next frame would poll
    // nothing.
    EXPECT_EQ(GameCmdBus::CmdCount(a), 1);
    GameCmdBus::OnFrame();
    EXPECT_EQ(Take(), (Calls{"late.poll"}));
}

class GameCmdBusBeatTest : public velmo::test::EngineTest {};

TEST_F(GameCmdBusBeatTest, RidesTheEngineFrameBeat) {
    StartEngine();
    // This fixture does not reset the bus, so the test makes sure itself that it is not paused.
    GameCmdBus::Play();
    int polls = 0;
    auto cmd = std::make_shared<GameCmdProxy>("beat", nullptr, [&] { return ++polls >= 3; });
    GameCmdBus::Execute(cmd);
    EXPECT_EQ(polls, 1);
    // Inside the fixture this name finds the inherited member function before the command struct
    // above.
    Step();
    EXPECT_EQ(polls, 2);
    Step();
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(GameCmdBus::CmdCount("beat"), 0);
    // The command ended at its third poll, so a further frame must leave the counter alone.
    Step();
    EXPECT_EQ(polls, 3);
}

}  // namespace

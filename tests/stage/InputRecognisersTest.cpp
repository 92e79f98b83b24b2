// Gesture recognisers as timelines: per frame, the input that arrives and the
// callbacks expected in that frame. Screens are 320 dpi: drags start at 16
// pixels, double clicks must land within 64 pixels.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/stage/InputFixture.h"
#include "velmo_stage/InputEvent/InputEventManager.h"
#include "velmo_stage/InputEvent/Keyboard/EscapeEvent.h"
#include "velmo_stage/InputEvent/Mobile/DoubleClickEvent.h"
#include "velmo_stage/InputEvent/Mobile/DoublePointEvent.h"
#include "velmo_stage/InputEvent/Mobile/MultiPointActiveEvent.h"
#include "velmo_stage/InputEvent/Mobile/ScaleEvent.h"
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"
#include "velmo_stage/InputEvent/Mouse/ButtonEvent.h"
#include "velmo_stage/InputEvent/Mouse/ScrollEvent.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::InputEvent;
using Host::InjectedInput;
using K = InjectedInput::Kind;

namespace {

// One row of a timeline. The order of names in expect matters, because it is compared as a whole
// string with the callbacks in the order they fired.
struct Frame {
    double dt;           // seconds since the previous frame
    const char* input;   // "md x y" "mm x y" "mu" | "tb id x y" "tm id x y" "te id" "tc id" | "w d" | "esc", ';'-separated
    const char* expect;  // the callbacks of the frame, space-separated
};

// The manager is a member here while the timeline and clock belong to the InputHarness base, so
// the manager is destroyed first and the callbacks' captured this stays valid for as long as it
// lives.
class InputRecognisersTest : public ::testing::Test, public velmo::test::InputHarness {
protected:
    // Splits on ';' and queues every command for the same frame, so "tb 0 0 0;tb 1 100 0" puts two
    // fingers down at once. An empty string queues nothing, which makes an idle frame.
    void inject(const std::string& commands) {
        std::stringstream all(commands);
        std::string cmd;
        while (std::getline(all, cmd, ';')) {
            std::stringstream in(cmd);
            std::string op;
            in >> op;
            float x = 0, y = 0;
            int id = 0;
            if (op == "md" || op == "mm") {
                in >> x >> y;
                Inject(op == "md" ? K::MouseDown : K::MouseMove, {x, y});
            } else if (op == "mu") {
                // A release carries no coordinates of its own; the timelines expect PointUp at the
                // last pointer position, such as (90,90) after "mm 90 90".
                InjectedInput e;
                e.kind = K::MouseUp;
                Host::Input::InjectInput(e);
            } else if (op == "tb" || op == "tm") {
                in >> id >> x >> y;
                Inject(op == "tb" ? K::TouchBegan : K::TouchMoved, {x, y}, id);
            } else if (op == "te" || op == "tc") {
                in >> id;
                InjectedInput e;
                e.kind = op == "te" ? K::TouchEnded : K::TouchCanceled;
                e.fingerId = id;
                Host::Input::InjectInput(e);
            } else if (op == "w") {
                InjectedInput e;
                e.kind = K::Wheel;
                in >> e.wheel.y;
                Host::Input::InjectInput(e);
            } else if (op == "esc") {
                InjectedInput e;
                e.kind = K::KeyPress;
                Host::Input::InjectInput(e);
            } else if (!op.empty()) {
                // FAIL returns from inject only: the rest of this command string is dropped, but
                // the timeline goes on.
                FAIL() << "unknown command " << op;
            }
        }
    }

    // Input is queued before Step so that the frame being stepped sees it, and Beat follows by
    // hand because the tests using run do not start the engine. Frames are numbered from 1 in
    // failure messages.
    void run(const std::vector<Frame>& frames) {
        int i = 0;
        for (const auto& f : frames) {
            ++i;
            inject(f.input);
            Step(f.dt);
            manager.Beat();
            // Take empties the timeline even when the comparison fails, so a wrong frame does not
            // spill its callbacks into the next one.
            EXPECT_EQ(Take(), f.expect) << "frame " << i << " (" << f.input << ")";
        }
    }

    void watchMouse(Mouse::ButtonEvent& b) {
        b.OnPointDown = Rec("PointDown");
        b.OnPointMove = Rec("PointMove");
        b.OnPointUp = Rec("PointUp");
        // The first pair is where the press began, the second the offset from it: a press at
        // (100,100) moved to (120,100) writes "DragStart(100,100|20,0)".
        b.OnDragStart = [this](Host::Vector2 p, Host::Vector2 o) { events.push_back(fmt::format("DragStart({},{}|{},{})", p.x, p.y, o.x, o.y)); };
        b.OnDrag = Rec("Drag");
        b.OnDragEnd = Rec("DragEnd");
        b.OnClick = Rec("Click");
        b.OnDoubleClick = Rec("DoubleClick");
        b.OnLongPress = Rec("LongPress");
    }

    // No double click is hooked up here; on touch it comes from a separate recogniser,
    // Mobile::DoubleClickEvent.
    void watchFinger(Mobile::SinglePointEvent& s) {
        s.OnPointDown = Rec("PointDown");
        s.OnPointMove = Rec("PointMove");
        s.OnPointUp = Rec("PointUp");
        s.OnDragStart = [this](Host::Vector2 p, Host::Vector2 o) { events.push_back(fmt::format("DragStart({},{}|{},{})", p.x, p.y, o.x, o.y)); };
        s.OnDrag = Rec("Drag");
        s.OnDragEnd = Rec("DragEnd");
        s.OnClick = Rec("Click");
        s.OnLongPress = Rec("LongPress");
    }

    InputEventManager manager;
};

// The harness has computed the values at 320 dpi. Neither the change to 160 nor the construction
// of new recognisers may alter them; only RecomputeTuning is meant to.
TEST_F(InputRecognisersTest, ThresholdsComeFromTheDpiAndStayFixed) {
    EXPECT_FLOAT_EQ(Mouse::ButtonEvent::DragStartSize, 16);
    EXPECT_FLOAT_EQ(Mouse::ButtonEvent::DoubleClickSize, 64);
    EXPECT_FLOAT_EQ(Mobile::SinglePointEvent::DragStartSize, 16);
    app->SetScreenDpi(160);
    Mouse::LeftButtonEvent another;
    Mobile::SinglePointEvent finger;
    EXPECT_FLOAT_EQ(Mouse::ButtonEvent::DragStartSize, 16);
    EXPECT_FLOAT_EQ(Mobile::SinglePointEvent::DragStartSize, 16);
}

struct MouseCase {
    const char* name;
    std::vector<Frame> frames;
};

// Long press: the fourth frame is 0.375 s after the press and still reports a move, the fifth is
// 0.5 s after it and reports LongPress, after which holding still is silent and release gives no
// click. Steps of 0.125 and 0.25 are exact in binary, so their sums carry no rounding. Drag: 10
// pixels is below the threshold of 16, 20 is past it. Once started, a drag goes on even at
// (90,90), only about 14 pixels from the press.
TEST_F(InputRecognisersTest, MouseButtonTimelines) {
    // Clicks are timed from release to release: 0.2 + 0.05 = 0.25 s makes a double click, 0.3 +
    // 0.05 = 0.35 s does not. A double click replaces the second Click and uses up the pair, so a
    // quick third release is a plain Click again. Distance counts too: from x = 50 to 120 is 70
    // pixels, beyond the 64 allowed.
    const std::vector<MouseCase> cases = {
        {"long press then release without click",
         {{0.125, "md 100 100", "PointDown(100,100)"},
          {0.125, "", "PointMove(100,100)"},
          {0.125, "", "PointMove(100,100)"},
          {0.125, "", "PointMove(100,100)"},
          {0.125, "", "LongPress(100,100)"},
          {0.125, "", ""},
          {0.125, "mu", "PointUp(100,100)"}}},
        {"drag from the dpi threshold, every frame, then its end",
         {{0.05, "md 100 100", "PointDown(100,100)"},
          {0.05, "mm 110 100", "PointMove(110,100)"},
          {0.05, "mm 120 100", "DragStart(100,100|20,0) Drag(120,100)"},
          {0.05, "", "Drag(120,100)"},
          {0.05, "mm 90 90", "Drag(90,90)"},
          {0.05, "mu", "PointUp(90,90) DragEnd(90,90)"}}},
        {"drag after a long press",
         {{0.25, "md 10 10", "PointDown(10,10)"},
          {0.25, "", "PointMove(10,10)"},
          {0.25, "", "LongPress(10,10)"},
          {0.05, "mm 40 10", "DragStart(10,10|30,0) Drag(40,10)"},
          {0.05, "mu", "PointUp(40,10) DragEnd(40,10)"}}},
        {"click, double click, click",
         {{0.05, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"},
          {0.05, "md 52 50", "PointDown(52,50)"},
          {0.05, "mu", "PointUp(52,50) DoubleClick(52,50)"},
          {0.05, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"}}},
        {"releases 250 ms apart double click, 350 ms apart click twice",
         {{0.05, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"},
          {0.2, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) DoubleClick(50,50)"},
          {0.05, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"},
          {0.3, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"}}},
        {"a second click 70 pixels away is a click",
         {{0.05, "md 50 50", "PointDown(50,50)"},
          {0.05, "mu", "PointUp(50,50) Click(50,50)"},
          {0.05, "md 120 50", "PointDown(120,50)"},
          {0.05, "mu", "PointUp(120,50) Click(120,50)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes first because GetOrNewEvent hands back a recogniser that is already
        // there, along with whatever gesture state the last case left in it.
        manager.Clear();
        auto left = manager.GetOrNewEvent<Mouse::LeftButtonEvent>();
        watchMouse(*left);
        run(c.frames);
        // Let the double-click window pass before the next case.
        Step(1.0);
        manager.Beat();
        // Throws away anything the idle second reported, so that it is not counted in the first
        // frame of the next case.
        Take();
    }
}

// Lookup accepts derived classes and goes by list order: right was created before left, so asking
// for the base ButtonEvent yields right. Only right has callbacks, so presses of the left button
// must leave the timeline empty.
TEST_F(InputRecognisersTest, OtherButtonsAreTheirOwnRecognisers) {
    auto right = manager.GetOrNewEvent<Mouse::RightButtonEvent>();
    watchMouse(*right);
    auto left = manager.GetOrNewEvent<Mouse::LeftButtonEvent>();
    EXPECT_EQ(manager.GetOrNewEvent<Mouse::ButtonEvent>(), right) << "the first recogniser of a derived class";
    EXPECT_EQ(manager.GetOrNewEvent(Sys::TypeRegistry::Of<Mouse::ButtonEvent>()), right) << "by registered type too";
    auto escape = manager.GetOrNewEvent(Sys::TypeRegistry::Of<Keyboard::EscapeEvent>());
    EXPECT_NE(std::dynamic_pointer_cast<Keyboard::EscapeEvent>(escape), nullptr) << "made when missing";
    // A null type yields a null recogniser and adds nothing to the list, which the size check
    // below relies on.
    EXPECT_EQ(manager.GetOrNewEvent(nullptr), nullptr);
    // Removes the escape recogniser just made, leaving right and left.
    manager.events.pop_back();
    EXPECT_EQ(manager.events.size(), 2u);
    inject("md 1 1");
    Step();
    manager.Beat();
    EXPECT_EQ(Take(), "") << "the left button went down, not the right";
    InjectedInput e;
    e.kind = K::MouseDown;
    // Button 1 is the right one. No position is set on this event, yet the press is expected at
    // (1,1), where the earlier left press put the pointer.
    e.button = 1;
    Host::Input::InjectInput(e);
    Step();
    manager.Beat();
    EXPECT_EQ(Take(), "PointDown(1,1)");
}

struct TouchCase {
    const char* name;
    std::vector<Frame> frames;
};

// A tap reports PointUp where the finger lifts, (55,50), but Click where it pressed, (50,50). Only
// one finger is followed: after finger 0 lifts, finger 1 is ignored while it stays down, and
// finger 2 is picked up once the screen has been empty. A cancelled touch ends a drag just as a
// lift does, and a long press 0.5 s after the press rules out the click.
TEST_F(InputRecognisersTest, FingerTimelines) {
    const std::vector<TouchCase> cases = {
        {"a quick tap clicks at the press position",
         {{0.05, "tb 0 50 50", "PointDown(50,50)"}, {0.05, "tm 0 55 50", "PointMove(55,50)"}, {0.05, "te 0", "PointUp(55,50) Click(50,50)"}}},
        {"a finger left on the screen waits until all are up",
         {{0.05, "tb 0 50 50", "PointDown(50,50)"},
          {0.05, "tb 1 200 200", "PointMove(50,50)"},
          {0.05, "te 0", "PointUp(50,50) Click(50,50)"},
          {0.05, "", ""},
          {0.05, "tm 1 300 300", ""},
          {0.05, "te 1", ""},
          {0.05, "tb 2 10 10", "PointDown(10,10)"},
          {0.05, "te 2", "PointUp(10,10) Click(10,10)"}}},
        {"a drag, and a cancel ends it",
         {{0.05, "tb 0 0 0", "PointDown(0,0)"},
          {0.05, "tm 0 20 0", "DragStart(0,0|20,0) Drag(20,0)"},
          {0.05, "", "Drag(20,0)"},
          {0.05, "tc 0", "PointUp(20,0) DragEnd(20,0)"}}},
        {"a long press releases without a click",
         {{0.25, "tb 0 5 5", "PointDown(5,5)"},
          {0.25, "", "PointMove(5,5)"},
          {0.25, "", "LongPress(5,5)"},
          {0.25, "te 0", "PointUp(5,5)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.Clear();
        // The reference stays valid after the temporary pointer is gone because the manager's list
        // shares ownership of the recogniser.
        watchFinger(*manager.GetOrNewEvent<Mobile::SinglePointEvent>());
        run(c.frames);
        Step(1.0, 2);
    }
}

// Unlike the mouse, touch reports DoubleClick on the second press, not on its release, and both
// taps still give their own Click because two independent recognisers watch the same finger. The
// idle frames between taps are needed: without one the next press goes unseen by SinglePointEvent.
TEST_F(InputRecognisersTest, DoubleTapOnAPhone) {
    watchFinger(*manager.GetOrNewEvent<Mobile::SinglePointEvent>());
    manager.GetOrNewEvent<Mobile::DoubleClickEvent>()->OnDoubleClick = Rec("DoubleClick");
    run({{0.05, "tb 0 50 50", "PointDown(50,50)"},
         {0.05, "te 0", "PointUp(50,50) Click(50,50)"},
         {0.05, "", ""},
         {0.05, "tb 0 52 50", "PointDown(52,50) DoubleClick(52,50)"},
         {0.05, "", "PointMove(52,50)"},
         {0.05, "te 0", "PointUp(52,50) Click(52,50)"},
         {0.05, "", ""},
         // A third quick tap counts 3: no second double click.
         {0.05, "tb 0 52 50", "PointDown(52,50)"},
         {0.05, "te 0", "PointUp(52,50) Click(52,50)"}});
}

// The lifted finger still counts in the frame of its lift, and the new press arrives in the very
// next one, so no frame with an empty screen lies between them. The second tap is therefore silent
// from press to lift; after the idle frame a press is seen again.
TEST_F(InputRecognisersTest, SecondTapDownRightAfterTheLiftIsNotSeenUntilAllFingersAreUp) {
    watchFinger(*manager.GetOrNewEvent<Mobile::SinglePointEvent>());
    run({{0.05, "tb 0 50 50", "PointDown(50,50)"},
         {0.05, "te 0", "PointUp(50,50) Click(50,50)"},
         {0.05, "tb 0 50 50", ""},
         {0.05, "te 0", ""},
         {0.05, "", ""},
         {0.05, "tb 0 50 50", "PointDown(50,50)"}});
}

// Five recognisers share one timeline, and callbacks of the same frame appear in the order the
// recognisers joined the manager: scale, pan, finger count, escape, wheel.
TEST_F(InputRecognisersTest, PinchPanCountsEscapeAndWheel) {
    auto scale = manager.GetOrNewEvent<Mobile::ScaleEvent>();
    scale->OnScale = [this](float d) { events.push_back(fmt::format("Scale({})", d)); };
    auto pan = manager.GetOrNewEvent<Mobile::DoublePointEvent>();
    pan->OnPointDown = Rec("PanDown");
    pan->OnPointUp = Rec("PanUp");
    pan->OnDrag = Rec("Pan");
    pan->OnDragEnd = Rec("PanEnd");
    manager.events.push_back(std::make_shared<Mobile::MultiPointActiveEvent>());
    // The list holds base pointers; the cast is sound because the element was pushed on the line
    // before.
    std::static_pointer_cast<Mobile::MultiPointActiveEvent>(manager.events.back())->OnMultiPointChange = [this](int n) {
        events.push_back(fmt::format("Fingers({})", n));
    };
    manager.GetOrNewEvent<Keyboard::EscapeEvent>()->OnEscape = [this] { events.push_back("Escape"); };
    manager.GetOrNewEvent<Mouse::ScrollEvent>()->OnScroll = [this](float d) { events.push_back(fmt::format("Scroll({})", d)); };
    // Scale is the change in finger distance: 100 to 110 gives 10, then 110 to 105 gives -5. Pan
    // is the midpoint: (0 + 110) / 2 = 55, then (5 + 110) / 2 = 57.5. A lifted finger counts until
    // the next frame, which is when the pan ends at its last midpoint. Fingers 0 at (5,0) and 2 at
    // (0,50) then start a new pan at (2.5,25), and a third finger ends it. Falling finger counts
    // are not reported.
    run({{0.05, "tb 0 0 0", "Fingers(1)"},
         {0.05, "tb 1 100 0", "PanDown(50,0) Fingers(2)"},
         {0.05, "tm 1 110 0", "Scale(10) Pan(55,0)"},
         {0.05, "tm 0 5 0", "Scale(-5) Pan(57.5,0)"},
         {0.05, "", ""},
         {0.05, "te 1", ""},
         {0.05, "", "PanUp(57.5,0) PanEnd(57.5,0)"},
         {0.05, "tb 2 0 50", "PanDown(2.5,25) Fingers(2)"},
         {0.05, "tb 3 0 90", "PanUp(2.5,25) PanEnd(2.5,25) Fingers(3)"},
         {0.05, "te 3", ""},
         {0.05, "", ""},
         {0.05, "esc;w 1.5", "Escape Scroll(1.5)"},
         {0.05, "", ""}});
}

// The first frame of a pair only sets the distance to compare with. Fingers 0 and 4 start 40
// apart, so moving to 20 gives -20; had the old pair's 110 been kept, the new pair would have
// reported a jump of -70 on landing.
TEST_F(InputRecognisersTest, ANewPairOfFingersReportsNothingOnItsFirstFrame) {
    manager.GetOrNewEvent<Mobile::ScaleEvent>()->OnScale = [this](float d) { events.push_back(fmt::format("Scale({})", d)); };
    run({{0.05, "tb 0 0 0;tb 1 100 0", ""},
         {0.05, "tm 1 110 0", "Scale(10)"},
         {0.05, "te 1", ""},
         {0.05, "", ""},
         {0.05, "tb 4 0 40", ""},
         {0.05, "tm 4 0 20", "Scale(-20)"}});
}

// With the engine started, Step alone drives the manager, so Beat is not called by hand here.
TEST_F(InputRecognisersTest, ManagerBeatsInCreationOrderAndJoinsThePreFrameBeat) {
    StartEngine();
    // Logs its name on each beat and, if m is set, adds one more probe to the list that is being
    // walked.
    struct Probe : IInputEvent {
        std::vector<std::string>* log;
        std::string name;
        InputEventManager* m = nullptr;
        void Beat() override {
            log->push_back(name);
            if (m) {
                auto late = std::make_shared<Probe>();
                late->log = log;
                late->name = "late";
                // This push can reallocate the vector in the middle of the walk, so Beat must not
                // hold iterators or references into it across the call.
                m->events.push_back(late);
                // Makes the addition happen once; otherwise every frame would append another
                // "late".
                m = nullptr;
            }
        }
    };
    auto a = std::make_shared<Probe>();
    a->log = &events;
    a->name = "a";
    a->m = &manager;
    auto b = std::make_shared<Probe>();
    b->log = &events;
    b->name = "b";
    manager.events = {a, b};
    // True without the test having called Start.
    EXPECT_TRUE(manager.IsActive());
    Step();
    EXPECT_EQ(Take(), "a b late") << "a recogniser added during the walk is beaten in it";
    // Stop ends the beats but keeps the list, as the same three names return after Start.
    manager.Stop();
    Step();
    EXPECT_EQ(Take(), "");
    manager.Start();
    // The second Start must not subscribe again, or the frame would log "a b late a b late".
    manager.Start();
    Step();
    EXPECT_EQ(Take(), "a b late") << "started twice, beaten once";
}

}  // namespace

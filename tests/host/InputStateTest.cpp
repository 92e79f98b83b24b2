// The host's input state: what a frame sees after queued input is applied,
// device tap counts, and input scripts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/input/Input.h"
#include "host/input/InputScript.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;
using K = InjectedInput::Kind;

namespace {

// The id fills both fingerId and button, so one argument serves touches and mouse buttons alike.
// Without a position the event carries none, and a release then leaves the pointer or touch where
// it was.
InjectedInput make(K kind, std::optional<Vector2> pos = std::nullopt, int id = 0) {
    InjectedInput in;
    in.kind = kind;
    in.position = pos;
    in.fingerId = id;
    in.button = id;
    return in;
}

class InputStateTest : public ::testing::Test, public velmo::test::HostApp {
protected:
    InputStateTest() { app->SetScreenDpi(320); }  // multi-tap radius 80 pixels
    // Queues the inputs in list order, then steps one frame. The time dt passes before that frame
    // applies them, so it is the gap between the previous frame's input and this one's.
    void frame(std::initializer_list<InjectedInput> inputs, double dt = 0.05) {
        for (const auto& i : inputs) Input::InjectInput(i);
        Step(dt);
    }
    // Writes each touch as finger, phase letter, position and tap count, followed by a space:
    // "3B:1,1x1 " is finger 3, just begun, at (1, 1), first tap. The letter is picked by the
    // enum's numeric value, so the array must stay in the order of the phase enum.
    static std::string touches() {
        std::string s;
        for (const auto& t : Input::Touches()) {
            static const char* phases[] = {"B", "M", "S", "E", "C"};
            s += fmt::format("{}{}:{},{}x{} ", t.fingerId, phases[static_cast<int>(t.phase)], t.position.x, t.position.y, t.tapCount);
        }
        return s;
    }
};

TEST_F(InputStateTest, MouseButtonsWheelAndEscapeLastOneFrame) {
    frame({make(K::MouseDown, Vector2{10, 20}), make(K::Wheel)});
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::MousePosition(), Vector3(10, 20, 0));
    frame({});
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    // Two events of -2 in the same frame must add up to -4, and the next frame must start again
    // from zero.
    InjectedInput wheel = make(K::Wheel);
    wheel.wheel = {0, -2};
    frame({wheel, wheel, make(K::MouseUp), make(K::KeyPress)});
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, -4));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    frame({});
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2());
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape)) << "a press releases on the next frame";
    frame({});
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Escape));

    // A press and release inside one frame: down and up both seen, not held.
    frame({make(K::MouseDown, std::nullopt, 2), make(K::MouseUp, std::nullopt, 2)});
    EXPECT_TRUE(Input::GetMouseButtonDown(2));
    EXPECT_TRUE(Input::GetMouseButtonUp(2));
    EXPECT_FALSE(Input::GetMouseButton(2));
    // Asking about a button that does not exist answers false and must not throw.
    EXPECT_FALSE(Input::GetMouseButton(7));
    frame({make(K::MouseDown, std::nullopt, 7)});
    // Expected exactly once: the press is reported, and the query for button 7 above adds no such
    // line.
    EXPECT_EQ(engineLog->Count("mouse button 7 does not exist"), 1u);
}

TEST_F(InputStateTest, TouchesGoThroughTheirPhases) {
    // Finger 3 begins before finger 1 so that the listing order can be told apart from an order by
    // finger id.
    frame({make(K::TouchBegan, Vector2{1, 1}, 3)});
    EXPECT_EQ(touches(), "3B:1,1x1 ");
    frame({make(K::TouchBegan, Vector2{50, 50}, 1)});
    EXPECT_EQ(touches(), "3S:1,1x1 1B:50,50x1 ") << "listed in the order they began";
    // Both moves fall in one frame: the last position wins, and the delta covers the whole way
    // from the previous frame, (6, 9) - (1, 1) = (5, 8).
    frame({make(K::TouchMoved, Vector2{4, 5}, 3), make(K::TouchMoved, Vector2{6, 9}, 3)});
    EXPECT_EQ(touches(), "3M:6,9x1 1S:50,50x1 ");
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(5, 8));
    // The end has no position, so finger 3 stays at (6, 9). The cancel has one and moves finger 1
    // to (60, 50) in its last frame.
    frame({make(K::TouchEnded, std::nullopt, 3), make(K::TouchCanceled, Vector2{60, 50}, 1)});
    EXPECT_EQ(touches(), "3E:6,9x1 1C:60,50x1 ");
    // GetTouch takes an index into the list, not a finger id. Two touches are still listed in
    // their final phase, so index 2 is the first one out of range.
    EXPECT_THROW(Input::GetTouch(2), std::out_of_range);
    frame({});
    EXPECT_EQ(Input::TouchCount(), 0);

    // The second press of finger 0 is dropped and the first position stays. The move of finger 9
    // must not create a touch.
    frame({make(K::TouchBegan, Vector2{1, 1}, 0), make(K::TouchBegan, Vector2{2, 2}, 0), make(K::TouchMoved, Vector2{2, 2}, 9)});
    EXPECT_EQ(touches(), "0B:1,1x1 ");
    EXPECT_EQ(engineLog->Count("finger 0 is already on the screen"), 1u);
    EXPECT_EQ(engineLog->Count("finger 9 is not on the screen"), 1u);
}

// One two-tap scenario. The expected value is the tap count of the second press: 2 when it
// continues the first tap, 1 when it starts a new series.
struct TapCase {
    const char* name;
    double gap;      // seconds from the first release to the second press
    Vector2 second;  // where the second tap lands (the first is at 100,100)
    double hold;     // how long the first tap is held
    int expected;
};

TEST_F(InputStateTest, TapCountsLikeADevice) {
    const TapCase cases[] = {
        {"close in time and place", 0.1, {110, 100}, 0.05, 2},
        {"too late", 0.4, {100, 100}, 0.05, 1},
        {"too far", 0.1, {190, 100}, 0.05, 1},
        {"after a long press", 0.1, {100, 100}, 0.8, 1},
    };
    for (const auto& c : cases) {
        // Names the case in failures, since all cases run through the same assertions.
        SCOPED_TRACE(c.name);
        // A full second passes before this press. That is longer than the 0.4 s gap that already
        // counts as too late, so taps of the previous case cannot carry over.
        frame({make(K::TouchBegan, Vector2{100, 100})}, 1.0);
        // The release comes c.hold seconds after the press, and the next press c.gap seconds after
        // this release.
        frame({make(K::TouchEnded)}, c.hold);
        frame({make(K::TouchBegan, c.second)}, c.gap);
        EXPECT_EQ(Input::GetTouch(0).tapCount, c.expected);
        frame({make(K::TouchEnded)});
        // 0.05 s after a release at the same place, so it continues whatever series the second tap
        // belongs to. After "too late" the count restarted at 1 and becomes 2 here; after "close
        // in time and place" it goes from 2 to 3.
        frame({make(K::TouchBegan, c.second)});
        EXPECT_EQ(Input::GetTouch(0).tapCount, c.expected + 1) << "a third quick tap counts one more";
        frame({make(K::TouchEnded)});
    }
}

TEST_F(InputStateTest, QueuedInputWaitsForItsFrameOrTime) {
    InjectedInput atFrame = make(K::MouseMove, Vector2{1, 1});
    atFrame.frame = 3;
    InjectedInput atTime = make(K::MouseMove, Vector2{2, 2});
    atTime.time = 0.5;
    // The event that is due last is queued first, so the test also shows that a waiting event does
    // not hold up one that arrived after it.
    Input::InjectInput(atTime);
    Input::InjectInput(atFrame);
    Step(0.1);  // frame 1, 0.1 s
    EXPECT_EQ(Input::MousePosition(), Vector3());
    EXPECT_EQ(Input::QueuedInputCount(), 2u);
    // Frame 3 is at 0.3 s, so the event for frame 3 applies while the one for 0.5 s keeps waiting.
    Step(0.1, 2);  // frame 3
    EXPECT_EQ(Input::MousePosition(), Vector3(1, 1, 0));
    Step(0.1, 2);  // 0.5 s
    EXPECT_EQ(Input::MousePosition(), Vector3(2, 2, 0));
    EXPECT_EQ(Input::QueuedInputCount(), 0u);
}

// Whatever order input arrives in, what is due applies in arrival order and
// what waits keeps its place.
TEST_F(InputStateTest, DueInputAppliesInArrivalOrderWhateverItsFrames) {
    // The x value names the event. After a frame the mouse stands at the x of the last event
    // applied, which reveals the order within that frame.
    auto move = [](float x, std::optional<std::uint64_t> frame, std::optional<double> time = std::nullopt) {
        InjectedInput in = make(K::MouseMove, Vector2{x, 0});
        in.frame = frame;
        in.time = time;
        return in;
    };
    // An event with both keys waits for both: move 6 passes its frame 2 but is held until 0.21 s,
    // and move 8 is past its 0.01 s from the first frame but is held until frame 6. In frame 5 the
    // moves 5, 7 and 6 apply in that order, ending at 6; sorting them by frame number would put
    // move 6 first and end at 7.
    for (const auto& in : {move(5, 5), move(3, 3), move(7, 5), move(1, std::nullopt), move(4, 3), move(6, 2, 0.21),
                           move(9, 9), move(8, 6, 0.01), move(2, std::nullopt, 0.04)})
        Input::InjectInput(in);
    const struct {
        double dt;
        float x;
        std::size_t left;
    } frames[] = {
        {0.05, 2, 7},  // frame 1 at 0.05 s: the unkeyed move, then the one due at 0.04 s
        {0.05, 2, 7},  // frame 2 at 0.1 s: the move of frame 2 still waits for 0.21 s
        {0.05, 4, 5},  // frame 3: both of frame 3, in arrival order
        {0.05, 4, 5},
        {0.05, 6, 2},  // frame 5 at 0.25 s: frame 5's two and frame 2's, which has reached its time, in arrival order
        {0.05, 8, 1},
        {0.05, 8, 1},
        {0.05, 8, 1},
        {0.05, 9, 0},
    };
    // The position shows only the last event applied. The queue length catches the ones before it,
    // should any be lost, applied early or left behind.
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        Step(frames[i].dt);
        EXPECT_EQ(Input::MousePosition().x, frames[i].x) << "frame " << i + 1;
        EXPECT_EQ(Input::QueuedInputCount(), frames[i].left) << "frame " << i + 1;
    }
}

// The documented maximum of a script, every frame's event far from its place
// in the file: applying it must cost about as much as a sorted one. (A scan of
// the whole queue each frame made this never finish.)
TEST_F(InputStateTest, ScriptOfTheLargestSizeInShuffledFrameOrderPlaysThrough) {
    // Takes the limit from the parser's own constant, so the test grows with it.
    constexpr std::uint64_t n = InputScript::MaxEvents;
    for (std::uint64_t i = 0; i < n; ++i) {
        InjectedInput in = make(K::MouseMove);
        // The remainder lies in 0 to n - 1, and the + 1 shifts it to frames 1 to n. Each frame
        // then has exactly one event, whose x repeats the frame number.
        in.frame = (i * 7919) % n + 1;  // 7919 is prime to n: every frame once
        in.position = Vector2{static_cast<float>(*in.frame), 0};
        Input::InjectInput(in);
    }
    // Mismatches are counted and checked once at the end, so a broken order gives one failure and
    // not one for every frame.
    std::uint64_t wrong = 0;
    for (std::uint64_t f = 1; f <= n; ++f) {
        // Drives the input state directly, without stepping the application, at 30 frames a
        // second. The events have no time of their own, so only the frame number decides when they
        // apply.
        Input::OnFrameStart(f, static_cast<double>(f) / 30);
        // Both sides convert the frame number to float the same way, so rounding of large numbers
        // cannot cause a mismatch.
        if (Input::MousePosition().x != static_cast<float>(f)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(Input::QueuedInputCount(), 0u);
}

TEST(InputScriptTest, LinesBecomeQueuedInput) {
    // The text mixes a CRLF ending, an empty line, a line of spaces and a last line without a
    // newline. None of these may cause an error or an extra event, which is why six events are
    // expected.
    const auto r = InputScript::Parse(
        "{\"frame\": 10, \"mouse\": \"down\", \"button\": 1, \"x\": 200, \"y\": 140}\r\n"
        "\n"
        "   \n"
        "{\"time\": 0.5, \"touch\": \"began\", \"finger\": 2, \"x\": 1.5, \"y\": -3, \"rawX\": 1, \"rawY\": 2}\n"
        "{\"frame\": 11, \"touch\": \"cancelled\", \"finger\": 2}\n"
        "{\"frame\": 12, \"wheel\": -1.25}\n"
        "{\"frame\": 13, \"key\": \"back\", \"action\": \"down\"}\n"
        "{\"frame\": 14, \"mouse\": \"up\"}");
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_EQ(r.events.size(), 6u);
    EXPECT_EQ(r.events[0].kind, K::MouseDown);
    EXPECT_EQ(r.events[0].button, 1);
    EXPECT_EQ(r.events[0].frame, 10u);
    EXPECT_EQ(r.events[0].position, Vector2(200, 140));
    EXPECT_EQ(r.events[1].kind, K::TouchBegan);
    EXPECT_EQ(r.events[1].time, 0.5);
    EXPECT_EQ(r.events[1].fingerId, 2);
    EXPECT_EQ(r.events[1].rawPosition, Vector2(1, 2));
    // The script's spelling "cancelled" maps to the kind TouchCanceled.
    EXPECT_EQ(r.events[2].kind, K::TouchCanceled);
    // A position left out of the line stays empty instead of becoming (0, 0), so the touch ends
    // where it last was.
    EXPECT_FALSE(r.events[2].position);
    // A wheel line gives a single number, which becomes the vertical part of the scroll.
    EXPECT_EQ(r.events[3].wheel, Vector2(0, -1.25f));
    EXPECT_EQ(r.events[4].kind, K::KeyDown);
    EXPECT_EQ(r.events[5].kind, K::MouseUp);
    EXPECT_FALSE(r.events[5].position);
}

TEST(InputScriptTest, BadLinesAreRefusedWithTheirNumber) {
    // Each row pairs one bad line with a fragment of the message it must produce. A fragment is
    // enough, so the wording around it may change.
    const std::pair<const char*, const char*> bad[] = {
        {"{\"frame\": 1", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {"{\"frame\": 1, \"time\": 2, \"key\": \"escape\"}", "exactly one of \"frame\" and \"time\""},
        {"{\"key\": \"escape\"}", "exactly one of \"frame\" and \"time\""},
        {"{\"frame\": 0, \"key\": \"escape\"}", "\"frame\" out of range"},
        {"{\"frame\": -4, \"key\": \"escape\"}", "\"frame\" out of range"},
        {"{\"frame\": 1.5, \"key\": \"escape\"}", "\"frame\" must be an integer"},
        {"{\"time\": -1, \"key\": \"escape\"}", "\"time\" out of range"},
        {"{\"frame\": 1}", "exactly one of \"mouse\", \"touch\", \"wheel\" and \"key\""},
        {"{\"frame\": 1, \"mouse\": \"down\", \"key\": \"escape\"}", "exactly one of"},
        {"{\"frame\": 1, \"mouse\": \"hover\"}", "\"mouse\" must be down, up or move"},
        {"{\"frame\": 1, \"mouse\": \"move\"}", "\"x\" and \"y\" are required"},
        {"{\"frame\": 1, \"mouse\": \"down\", \"x\": 3}", "\"x\" and \"y\" go together"},
        {"{\"frame\": 1, \"mouse\": \"down\", \"button\": 3}", "\"button\" out of range"},
        {"{\"frame\": 1, \"mouse\": \"move\", \"button\": 0, \"x\": 1, \"y\": 1}", "a mouse move has no button"},
        {"{\"frame\": 1, \"mouse\": \"move\", \"x\": \"1\", \"y\": 1}", "\"x\" must be a finite number"},
        {"{\"frame\": 1, \"mouse\": \"move\", \"x\": 1e300, \"y\": 1}", "position out of range"},
        {"{\"frame\": 1, \"touch\": \"began\", \"x\": 1, \"y\": 1}", "\"finger\" is required"},
        {"{\"frame\": 1, \"touch\": \"began\", \"finger\": 5000, \"x\": 1, \"y\": 1}", "\"finger\" out of range"},
        {"{\"frame\": 1, \"touch\": \"moved\", \"finger\": 1}", "\"x\" and \"y\" are required"},
        {"{\"frame\": 1, \"touch\": \"ended\", \"finger\": 1, \"button\": 0}", "\"button\" does not belong to this event"},
        {"{\"frame\": 1, \"wheel\": \"up\"}", "\"wheel\" must be a finite number"},
        {"{\"frame\": 1, \"key\": \"enter\"}", "\"key\" must be escape or back"},
        {"{\"frame\": 1, \"key\": \"escape\", \"action\": \"tap\"}", "\"action\" must be press, down or up"},
        {"{\"frame\": 1, \"key\": \"escape\", \"colour\": 1}", "unknown member \"colour\""},
    };
    for (const auto& [line, message] : bad) {
        // The bad line stands third, after a good line and an empty one, so the reported number 3
        // proves that empty lines are counted.
        const auto r = InputScript::Parse(std::string("{\"frame\": 1, \"key\": \"escape\"}\n\n") + line + "\n{\"frame\": 2, \"key\": \"escape\"}");
        ASSERT_TRUE(r.error) << line;
        EXPECT_EQ(r.error->line, 3u) << line;
        EXPECT_NE(r.error->message.find(message), std::string::npos) << line << " -> " << r.error->message;
        // One bad line discards the whole script: the good lines before and after it yield no
        // events either.
        EXPECT_TRUE(r.events.empty());
    }
    // The line is almost all spaces, so this also shows that blanks count towards the length
    // limit.
    const auto longLine = InputScript::Parse(std::string(InputScript::MaxLineBytes + 1, ' ') + "x");
    ASSERT_TRUE(longLine.error);
    EXPECT_NE(longLine.error->message.find("longer than"), std::string::npos);
    const auto missing = InputScript::Load("/nonexistent/script.jsonl");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->line, 0u);
}

// nlohmann's parser ends the text at a NUL byte and keeps the last of two equal members.
TEST(InputScriptTest, NulBytesAndRepeatedMembersAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after \0. Built from a plain char pointer, the string would
    // stop at the NUL and the first two rows would become valid lines.
    const std::pair<std::string, const char*> bad[] = {
        {"{\"frame\": 1, \"key\": \"escape\"}\0{\"x\": 1}"s, "contains a NUL byte"},
        {"{\"frame\": 1, \"key\": \"escape\"}\0"s, "contains a NUL byte"},
        {"{\"frame\": 1, \"frame\": 9, \"key\": \"escape\"}", "duplicate member \"frame\""},
        {"{\"frame\": 1, \"mouse\": \"move\", \"x\": 1, \"y\": 2, \"x\": 3}", "duplicate member \"x\""},
    };
    for (const auto& [line, message] : bad) {
        const auto r = InputScript::Parse("{\"frame\": 1, \"key\": \"escape\"}\n" + line + "\n");
        ASSERT_TRUE(r.error) << line;
        EXPECT_EQ(r.error->line, 2u) << line;
        EXPECT_NE(r.error->message.find(message), std::string::npos) << line << " -> " << r.error->message;
        EXPECT_TRUE(r.events.empty());
    }
}

}  // namespace

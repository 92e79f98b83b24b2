// Window input events as the host's input queue sees them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/desktop/DesktopInput.h"

using namespace Tech::Velmo::Host;
using Tech::Velmo::Host::Desktop::DesktopInput;
using Kind = InjectedInput::Kind;

namespace {

// Positions are window points counted from the top-left, as SDL reports them. The empty
// initialiser zeroes the fields a test does not set, and `which` 0 stands for an ordinary mouse.
SDL_Event mouseButton(bool down, int x, int y, std::uint8_t button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
    return e;
}

// Finger positions are fractions of the window from 0 to 1, with y running down. The default touch
// id is an ordinary device, not the one SDL uses for touches made from the mouse.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A held key arrives as further key-down events with `repeat` set, and this flag is how a test
// makes one.
SDL_Event key(bool down, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// Feeds the events through one DesktopInput, so fingers that are down carry over from event to
// event. Translate appends to `out` and adds nothing for a dropped event, so the result can be
// shorter than the input.
std::vector<InjectedInput> translate(DesktopInput& input, std::initializer_list<SDL_Event> events) {
    std::vector<InjectedInput> out;
    for (const auto& e : events) input.Translate(e, out);
    return out;
}

}  // namespace

// The window is 2560x1440 points over a 1280x720 screen (--window-scale 2):
// window (400, 1160) is screen (200, 140), the bottom-left origin of Input.
TEST(DesktopInputTest, WindowPointsMapOntoScreenPixelsFromTheBottomLeft) {
    struct Case {
        int wx, wy;
        float sx, sy;
    };
    for (const Case c : {Case{400, 1160, 200, 140}, Case{0, 0, 0, 720}, Case{2560, 1440, 1280, 0}, Case{1280, 720, 640, 360}}) {
        // A new object per case keeps one press from affecting the next.
        DesktopInput input;
        // The window size comes first, then the screen size. Here the factor is 2560 / 1280 = 2,
        // and y is flipped after scaling: the window's top, 0, becomes 720 and its bottom, 1440,
        // becomes 720 - 720 = 0.
        input.SetSizes(2560, 1440, 1280, 720);
        const auto out = translate(input, {mouseButton(true, c.wx, c.wy)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, Kind::MouseDown);
        // The position is optional, so it has to be present before the lines below dereference it.
        ASSERT_TRUE(out[0].position);
        EXPECT_FLOAT_EQ(out[0].position->x, c.sx) << c.wx << "," << c.wy;
        EXPECT_FLOAT_EQ(out[0].position->y, c.sy) << c.wx << "," << c.wy;
    }
}

TEST(DesktopInputTest, MouseButtonsMotionAndWheelFeedTheMouse) {
    DesktopInput input;
    input.SetSizes(640, 360, 640, 360);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseX = 0.5f;
    wheel.wheel.preciseY = -1.5f;
    SDL_Event flipped = wheel;
    // SDL marks a wheel whose direction the system has reversed. The translation turns the sign
    // back, so the same -1.5 comes out as +1.5 for this copy.
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    const auto out = translate(input, {mouseMotion(10, 350), mouseButton(true, 10, 350, SDL_BUTTON_RIGHT), mouseButton(false, 10, 350, SDL_BUTTON_RIGHT),
                                       mouseButton(true, 1, 1, SDL_BUTTON_MIDDLE), mouseButton(true, 1, 1, SDL_BUTTON_X1), wheel, flipped});
    // Seven events go in and six come out; the indexes below depend on which one is dropped.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].kind, Kind::MouseMove);
    // With equal window and screen sizes only the flip is left: 360 - 350 = 10.
    EXPECT_FLOAT_EQ(out[0].position->y, 10);
    EXPECT_EQ(out[1].kind, Kind::MouseDown);
    // Host buttons are numbered 0 left, 1 right, 2 middle, whereas SDL counts the middle as 2 and
    // the right as 3, so the number cannot be passed straight through.
    EXPECT_EQ(out[1].button, 1);
    EXPECT_EQ(out[2].kind, Kind::MouseUp);
    EXPECT_EQ(out[2].button, 1);
    EXPECT_EQ(out[3].button, 2);  // X1 has no host button and is dropped
    EXPECT_EQ(out[4].kind, Kind::Wheel);
    EXPECT_FLOAT_EQ(out[4].wheel.x, 0.5f);
    EXPECT_FLOAT_EQ(out[4].wheel.y, -1.5f);
    EXPECT_FLOAT_EQ(out[5].wheel.y, 1.5f);
}

// With mouse-as-touch the left button is finger 0 for its whole press; the
// other buttons and the wheel stay the mouse's.
TEST(DesktopInputTest, MouseAsTouchMakesTheLeftButtonAFinger) {
    // The flag turns mouse-as-touch on; the default, used in the other tests, leaves it off.
    DesktopInput input(true);
    input.SetSizes(1280, 720, 1280, 720);
    const auto out = translate(input, {mouseMotion(5, 5), mouseButton(true, 200, 580), mouseMotion(210, 570), mouseButton(false, 220, 560),
                                       mouseMotion(230, 550), mouseButton(true, 1, 1, SDL_BUTTON_RIGHT)});
    ASSERT_EQ(out.size(), 6u);
    // Motion before the press is still the mouse's. It becomes a touch move only while the left
    // button is held.
    EXPECT_EQ(out[0].kind, Kind::MouseMove);
    EXPECT_EQ(out[1].kind, Kind::TouchBegan);
    EXPECT_EQ(out[1].fingerId, 0);
    EXPECT_FLOAT_EQ(out[1].position->x, 200);
    EXPECT_FLOAT_EQ(out[1].position->y, 140);
    EXPECT_EQ(out[2].kind, Kind::TouchMoved);
    // The move to y 570 gives 720 - 570 = 150, flipped just as for the mouse.
    EXPECT_FLOAT_EQ(out[2].position->y, 150);
    EXPECT_EQ(out[3].kind, Kind::TouchEnded);
    EXPECT_FLOAT_EQ(out[3].position->x, 220);
    EXPECT_EQ(out[4].kind, Kind::MouseMove);  // no finger is down any more
    EXPECT_EQ(out[5].kind, Kind::MouseDown);
    // The release gave the finger back, and the right button pressed afterwards does not count as
    // one.
    EXPECT_EQ(input.FingersDown(), 0);
}

// Device fingers get the lowest free id, keep it while down and give it back
// when lifted; positions are the normalised ones over the screen.
TEST(DesktopInputTest, FingersGetTheLowestFreeIdAndKeepIt) {
    DesktopInput input;
    input.SetSizes(1000, 500, 1000, 500);
    // Device ids are arbitrary numbers: 9001 takes id 0 and 42 takes id 1. After 9001 lifts, 7
    // gets the free 0 while 42 keeps 1.
    const auto out = translate(input, {finger(SDL_FINGERDOWN, 9001, 0.1f, 0.2f), finger(SDL_FINGERDOWN, 42, 0.5f, 0.5f),
                                       finger(SDL_FINGERUP, 9001, 0.1f, 0.2f), finger(SDL_FINGERMOTION, 42, 0.6f, 0.5f),
                                       finger(SDL_FINGERDOWN, 7, 0.9f, 1.0f), finger(SDL_FINGERMOTION, 555, 0.1f, 0.1f)});
    ASSERT_EQ(out.size(), 5u);  // motion of a finger that is not down is dropped
    EXPECT_EQ(out[0].kind, Kind::TouchBegan);
    EXPECT_EQ(out[0].fingerId, 0);
    EXPECT_FLOAT_EQ(out[0].position->x, 100);
    // The y fraction is flipped before scaling: (1 - 0.2) * 500 = 400. A finger at y 1.0 is on the
    // bottom edge, which is 0.
    EXPECT_FLOAT_EQ(out[0].position->y, 400);
    EXPECT_EQ(out[1].fingerId, 1);
    EXPECT_EQ(out[2].kind, Kind::TouchEnded);
    EXPECT_EQ(out[2].fingerId, 0);
    EXPECT_EQ(out[3].kind, Kind::TouchMoved);
    EXPECT_EQ(out[3].fingerId, 1);
    EXPECT_FLOAT_EQ(out[3].position->x, 600);
    EXPECT_EQ(out[4].fingerId, 0);  // the lifted finger's id is free again
    EXPECT_FLOAT_EQ(out[4].position->y, 0);
    // Fingers 42 and 7 are still down; the unknown 555 was not added by its motion.
    EXPECT_EQ(input.FingersDown(), 2);
}

TEST(DesktopInputTest, FingersBeyondTheLimitWaitForOneToLift) {
    DesktopInput input;
    input.SetSizes(100, 100, 100, 100);
    std::vector<InjectedInput> out;
    // The <= sends one finger more than the limit. The last one gets no id and produces no output.
    for (int i = 0; i <= DesktopInput::MaxFingers; ++i) input.Translate(finger(SDL_FINGERDOWN, 100 + i, 0.5f, 0.5f), out);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(DesktopInput::MaxFingers));
    // Lifting the refused finger must not end someone else's touch, so it is dropped as well.
    input.Translate(finger(SDL_FINGERUP, 100 + DesktopInput::MaxFingers, 0.5f, 0.5f), out);  // never began
    EXPECT_EQ(out.size(), static_cast<std::size_t>(DesktopInput::MaxFingers));
    // Device finger 103 was the fourth to go down and holds id 3. Lifting it frees that id, and
    // the next finger down, 999, takes it.
    input.Translate(finger(SDL_FINGERUP, 103, 0.5f, 0.5f), out);
    input.Translate(finger(SDL_FINGERDOWN, 999, 0.5f, 0.5f), out);
    // The two extra entries are the end of 103 and the beginning of 999.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(DesktopInput::MaxFingers) + 2);
    EXPECT_EQ(out.back().fingerId, 3);
}

// The system doubles touches as mouse events and the mouse as touches; each
// is taken from its own device only.
TEST(DesktopInputTest, EventsMadeUpFromTheOtherDeviceAreDropped) {
    // SDL tags a mouse event made from a touch with SDL_TOUCH_MOUSEID, and a touch made from the
    // mouse with SDL_MOUSE_TOUCHID. Letting these through would deliver one press twice.
    DesktopInput input;
    input.SetSizes(100, 100, 100, 100);
    const auto out = translate(input, {mouseButton(true, 5, 5, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), mouseMotion(6, 6, SDL_TOUCH_MOUSEID),
                                       finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)});
    EXPECT_TRUE(out.empty());
}

TEST(DesktopInputTest, EscapeAndBackAreTheBackKeyWithoutRepeats) {
    // No sizes are set, since key events carry no position to map.
    DesktopInput input;
    const auto out = translate(input, {key(true, SDLK_ESCAPE), key(true, SDLK_ESCAPE, true), key(false, SDLK_ESCAPE), key(true, SDLK_AC_BACK),
                                       key(true, SDLK_a), key(false, SDLK_a)});
    // Of six events, the repeat and both events of the "a" key are dropped. The back key's press
    // is kept although Escape was pressed before it, as it is a fresh press.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, Kind::KeyDown);
    EXPECT_EQ(out[1].kind, Kind::KeyUp);
    EXPECT_EQ(out[2].kind, Kind::KeyDown);
    // Both SDL keys arrive as the one host key, so code that listens for Escape handles the back
    // key too.
    for (const auto& in : out) EXPECT_EQ(in.key, KeyCode::Escape);
}

/*
 * Turns SDL events into the host's input entries, at most one per event. Translate picks the entry
 * kind, converts the position to screen pixels and, for touches, looks up a small finger id in a
 * fixed table of slots. A press takes a slot, motion reuses it and a release frees it, so the
 * table carries state from one event to the next. SetSizes has to run before positions come out in
 * real screen pixels, and again whenever either size changes.
 */
#include "host/desktop/DesktopInput.h"

#include <SDL.h>

#include <algorithm>
#include <limits>

namespace Tech::Velmo::Host::Desktop {

namespace {

// The mouse's own finger, never a device's id.
constexpr std::int64_t mouseFinger = std::numeric_limits<std::int64_t>::min();

// SDL numbers the middle button before the right one, the host after it; other buttons give -1 and
// are dropped by Translate.
int hostButton(std::uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

bool isBackKey(SDL_Keycode key) { return key == SDLK_ESCAPE || key == SDLK_AC_BACK; }

}  // namespace

void DesktopInput::SetSizes(int windowWidth, int windowHeight, int screenWidth, int screenHeight) {
    // The window sizes are divisors in toScreen, so the floor of 1 prevents a division by zero.
    windowWidth_ = static_cast<float>(std::max(1, windowWidth));
    windowHeight_ = static_cast<float>(std::max(1, windowHeight));
    screenWidth_ = static_cast<float>(std::max(1, screenWidth));
    screenHeight_ = static_cast<float>(std::max(1, screenHeight));
}

// Scales both axes and flips y. With a 400x300 window and an 800x600 screen, the point (100, 50)
// becomes (200, 500).
Vector2 DesktopInput::toScreen(float windowX, float windowY) const {
    return {windowX * screenWidth_ / windowWidth_, screenHeight_ - windowY * screenHeight_ / windowHeight_};
}

// SDL gives touch positions as fractions of the window, so its size is not needed: (0.25, 0.25) on
// 800x600 becomes (200, 450).
Vector2 DesktopInput::normalisedToScreen(float x, float y) const { return {x * screenWidth_, (1.0f - y) * screenHeight_}; }

// The slot index is the finger id. Existing slots are searched first, so a repeated press keeps
// its id. Without begin, an unknown finger gives -1 and never takes a slot.
int DesktopInput::fingerFor(std::int64_t deviceFinger, bool begin) {
    for (int i = 0; i < MaxFingers; ++i)
        if (fingers_[i].down && fingers_[i].device == deviceFinger) return i;
    if (!begin) return -1;
    for (int i = 0; i < MaxFingers; ++i)
        if (!fingers_[i].down) {
            fingers_[i] = {deviceFinger, true};
            return i;
        }
    return -1;
}

// The slot is free at once: if fingers 0 and 1 are down and 0 lifts, the next press gets 0 again.
void DesktopInput::releaseFinger(std::int64_t deviceFinger) {
    for (auto& f : fingers_)
        if (f.down && f.device == deviceFinger) f.down = false;
}

int DesktopInput::FingersDown() const {
    return static_cast<int>(std::count_if(std::begin(fingers_), std::end(fingers_), [](const Finger& f) { return f.down; }));
}

void DesktopInput::Translate(const SDL_Event& event, std::vector<InjectedInput>& out) {
    InjectedInput in;
    switch (event.type) {
        case SDL_MOUSEMOTION: {
            if (event.motion.which == SDL_TOUCH_MOUSEID) return;
            const Vector2 at = toScreen(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            if (mouseAsTouch_) {
                const int finger = fingerFor(mouseFinger, false);
                // The mouse holds a slot only while the left button is down; otherwise the motion
                // falls through to a plain mouse move.
                if (finger >= 0) {
                    in.kind = InjectedInput::Kind::TouchMoved;
                    in.fingerId = finger;
                    in.position = at;
                    out.push_back(in);
                    return;
                }
            }
            in.kind = InjectedInput::Kind::MouseMove;
            in.position = at;
            out.push_back(in);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID) return;
            const int button = hostButton(event.button.button);
            if (button < 0) return;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            const Vector2 at = toScreen(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            if (mouseAsTouch_ && button == 0) {
                const int finger = fingerFor(mouseFinger, down);
                // Either the table was full at a press, or this release belongs to a press that
                // got no slot. Both are dropped, so a touch never ends without having begun.
                if (finger < 0) return;
                in.kind = down ? InjectedInput::Kind::TouchBegan : InjectedInput::Kind::TouchEnded;
                in.fingerId = finger;
                in.position = at;
                // The id is already copied into the entry, so freeing the slot here does not
                // affect it.
                if (!down) releaseFinger(mouseFinger);
                out.push_back(in);
                return;
            }
            in.kind = down ? InjectedInput::Kind::MouseDown : InjectedInput::Kind::MouseUp;
            in.button = button;
            in.position = at;
            out.push_back(in);
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
            // SDL reports reversed values for a flipped wheel; multiplying by -1 restores the
            // usual direction.
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            in.kind = InjectedInput::Kind::Wheel;
            in.wheel = {event.wheel.preciseX * flip, event.wheel.preciseY * flip};
            out.push_back(in);
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Touches the system made from the mouse: the mouse events are handled above.
            if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            const bool begin = event.type == SDL_FINGERDOWN;
            const int finger = fingerFor(event.tfinger.fingerId, begin);
            // A finger that found no free slot stays ignored through its motion and lift, even if
            // a slot frees up meanwhile.
            if (finger < 0) return;
            in.kind = begin ? InjectedInput::Kind::TouchBegan
                            : event.type == SDL_FINGERUP ? InjectedInput::Kind::TouchEnded : InjectedInput::Kind::TouchMoved;
            in.fingerId = finger;
            in.position = normalisedToScreen(event.tfinger.x, event.tfinger.y);
            // Freed only after the lookup above, which needs the slot to find the id for the
            // ending touch.
            if (event.type == SDL_FINGERUP) releaseFinger(event.tfinger.fingerId);
            out.push_back(in);
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!isBackKey(event.key.keysym.sym)) return;
            // Held keys repeat on desktops; a phone's back key does not.
            if (event.type == SDL_KEYDOWN && event.key.repeat) return;
            in.kind = event.type == SDL_KEYDOWN ? InjectedInput::Kind::KeyDown : InjectedInput::Kind::KeyUp;
            // Both accepted keys become Escape, so listeners need to handle just one.
            in.key = KeyCode::Escape;
            out.push_back(in);
            return;
        }
        default: return;
    }
}

}  // namespace Tech::Velmo::Host::Desktop

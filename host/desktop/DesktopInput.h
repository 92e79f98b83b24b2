#pragma once
// What a desktop window's input events become in the host's input queue.
// Window coordinates (top-left origin, window points) map onto screen pixels
// (bottom-left origin, like Input::MousePosition), so a window scaled or
// resized still hits what is drawn under the pointer. Mouse buttons, motion
// and wheel feed the mouse; touch fingers feed touches with small finger ids
// (the lowest free one, like a phone); with mouse-as-touch the left button is
// a finger instead. Escape and the back key are the host's Escape. Mouse
// events that the system made up from touches are dropped: the touches come
// on their own. Main thread.

#include <cstdint>
#include <vector>

#include "host/Export.h"
#include "host/input/Input.h"

union SDL_Event;

namespace Tech::Velmo::Host::Desktop {

class VELMO_HOST_API DesktopInput {
public:
    // Fingers down at once beyond this are ignored until one lifts.
    static constexpr int MaxFingers = 10;

    explicit DesktopInput(bool mouseAsTouch = false) : mouseAsTouch_(mouseAsTouch) {}

    // The window's size in points and the screen's in pixels; sizes below 1 count as 1.
    void SetSizes(int windowWidth, int windowHeight, int screenWidth, int screenHeight);
    // Appends the queue entries for `event` to `out` (none for events that are not input).
    void Translate(const SDL_Event& event, std::vector<InjectedInput>& out);
    // Fingers down now (the mouse's finger included).
    int FingersDown() const;

private:
    Vector2 toScreen(float windowX, float windowY) const;
    Vector2 normalisedToScreen(float x, float y) const;
    // The finger id for a device finger: the one it has, or the lowest free one (-1 when all are taken).
    int fingerFor(std::int64_t deviceFinger, bool begin);
    void releaseFinger(std::int64_t deviceFinger);

    bool mouseAsTouch_;
    float windowWidth_ = 1, windowHeight_ = 1, screenWidth_ = 1, screenHeight_ = 1;
    struct Finger {
        std::int64_t device = 0;
        bool down = false;
    };
    Finger fingers_[MaxFingers];
};

}  // namespace Tech::Velmo::Host::Desktop

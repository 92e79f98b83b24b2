#pragma once
// The engine's input state, as it stands during one frame: mouse buttons
// (held, went down, went up this frame), mouse position and wheel delta, the
// touch list, keys, and the screen's dots per inch. The state changes only at
// the start of a frame, when the input queued since the last frame is applied
// (InjectInput), so every reader in a frame sees the same values.
//
// Touches stay in the list from the frame they begin until the frame after
// they end or are cancelled; a touch that neither moved nor ended in a frame
// is Stationary. Tap counts are the device's: a touch that begins within
// MultiTapTime of the end of a tap and within MultiTapRadius() of it counts
// one more than that tap. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "host/Export.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct VELMO_HOST_API Touch {
    int fingerId = 0;
    Vector2 position;
    // The position the device reported, before the engine's adjustment; the
    // headless host adjusts nothing, so it equals position unless injected.
    Vector2 rawPosition;
    // Movement since the last frame.
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

// Keys the framework reads. Escape is also the phone's back key.
enum class KeyCode { Escape = 27 };

// One piece of input for the queue. `frame` / `time` hold it back until the
// first frame whose number (or real time since start-up, in seconds, at the
// frame's start) reaches the value; without either it applies at the next frame.
struct VELMO_HOST_API InjectedInput {
    enum class Kind { MouseMove, MouseDown, MouseUp, Wheel, TouchBegan, TouchMoved, TouchEnded, TouchCanceled, KeyDown, KeyUp, KeyPress };
    Kind kind = Kind::MouseMove;
    int button = 0;            // mouse button 0 left, 1 right, 2 middle
    std::optional<Vector2> position;  // mouse or touch position; absent keeps the current one
    std::optional<Vector2> rawPosition;
    Vector2 wheel;             // wheel delta (y is the vertical wheel)
    int fingerId = 0;
    KeyCode key = KeyCode::Escape;
    std::optional<std::uint64_t> frame;
    std::optional<double> time;
};

class VELMO_HOST_API Input {
public:
    static constexpr int MouseButtonCount = 3;
    // Longest gap between the end of one tap and the start of the next for a multi-tap.
    static constexpr double MultiTapTime = 0.3;
    // Largest distance between two taps of a multi-tap: a quarter inch.
    static float MultiTapRadius() { return ScreenDpi() / 4.0f; }

    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // Screen pixels, z always 0.
    static Vector3 MousePosition();
    static Vector2 MouseScrollDelta();

    static int TouchCount();
    // The touch list in the order the touches began.
    static std::span<const Touch> Touches();
    // Index 0 .. TouchCount() - 1; throws std::out_of_range otherwise.
    static const Touch& GetTouch(int index);

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);

    // The screen's dots per inch (Screen::Dpi).
    static float ScreenDpi();

    // Queues input for the start of a later frame (any time on the main thread).
    static void InjectInput(const InjectedInput& input);
    static std::size_t QueuedInputCount();

    // Called by the application: at construction (fresh state, empty queue)
    // and at the start of each frame, after the time step.
    static void OnApplicationStart();
    static void OnFrameStart(std::uint64_t frame, double realtime);
};

}  // namespace Tech::Velmo::Host

/*
 * Polls one mouse button per beat and turns it into press, move, drag, long press, click and
 * double click calls. The press stores position and time, held beats test for a drag, then a long
 * press, then a plain move, and the release picks the closing call. The last click's time and
 * place outlive the press, which is how a second release is matched to the first. The left, right
 * and middle classes differ only in button number and share the run's thresholds.
 */
#include "velmo_stage/InputEvent/Mouse/ButtonEvent.h"

#include "host/core/Application.h"
#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Core/EngineContext.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mouse::ButtonEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)
VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mouse::LeftButtonEvent, Tech::Velmo::Stage::InputEvent::Mouse::ButtonEvent)
VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mouse::RightButtonEvent, Tech::Velmo::Stage::InputEvent::Mouse::ButtonEvent)
VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mouse::MiddleButtonEvent, Tech::Velmo::Stage::InputEvent::Mouse::ButtonEvent)

namespace Tech::Velmo::Stage::InputEvent::Mouse {

namespace {
// Compares x and y only, leaving z out of the thresholds.
float distance2D(const Host::Vector3& a, const Host::Vector3& b) {
    return Host::Vector2::Distance(Host::Vector2(a), Host::Vector2(b));
}
}  // namespace

ButtonEvent::Tuning::Tuning() {
    const float dpi = Host::Input::ScreenDpi();
    doubleClickSize = dpi / 5.0f;
    dragStartSize = dpi / 20.0f;
}

ButtonEvent::Tuning& ButtonEvent::Tuning::Get() {
    return Core::EngineContext::State<Tuning>();
}

// Recomputes the two sizes that depend on dpi; the click and long press times keep their current
// values.
void ButtonEvent::RecomputeTuning() {
    auto& t = Tuning::Get();
    const float dpi = Host::Input::ScreenDpi();
    t.doubleClickSize = dpi / 5.0f;
    t.dragStartSize = dpi / 20.0f;
}

ButtonEvent::ButtonEvent(int button_) : button(button_) {
    Tuning::Get();
}

void ButtonEvent::Beat() {
    using Host::Input;
    if (state == PointState::Free) {
        if (!Input::GetMouseButton(button)) return;
        state = PointState::Down;
        firstPos = lastPos = Input::MousePosition();
        pressTime = static_cast<float>(Host::Time::RealtimeSinceStartup());
        isDrag = isLongPress = false;
        if (OnPointDown) OnPointDown(Host::Vector2(firstPos));
        return;
    }
    const bool held = Input::GetMouseButton(button);
    lastPos = Input::MousePosition();
    if (held) {
        // A drag may follow a long press, since distance is tested first. At 100 dpi it starts 5
        // pixels from the press by default, and that beat calls both OnDragStart and OnDrag.
        if (isDrag) {
            if (OnDrag) OnDrag(Host::Vector2(lastPos));
        } else if (distance2D(firstPos, lastPos) >= DragStartSize) {
            isDrag = true;
            if (OnDragStart) OnDragStart(Host::Vector2(firstPos), Host::Vector2(lastPos - firstPos));
            if (OnDrag) OnDrag(Host::Vector2(lastPos));
        } else if (isLongPress) {
        } else if (pressTime < static_cast<float>(Host::Time::RealtimeSinceStartup()) - LongPressTime) {
            // Stops OnPointMove for the rest of this press and keeps its release from counting as
            // a click.
            isLongPress = true;
            if (OnLongPress) OnLongPress(Host::Vector2(firstPos));
        } else {
            if (OnPointMove) OnPointMove(Host::Vector2(lastPos));
        }
        return;
    }
    // Freed before the handlers run; OnPointUp comes first whatever the press turned into.
    state = PointState::Free;
    if (OnPointUp) OnPointUp(Host::Vector2(lastPos));
    // A drag or long press returns before the click code and leaves the stored click untouched.
    if (isDrag) {
        if (OnDragEnd) OnDragEnd(Host::Vector2(lastPos));
        return;
    }
    if (isLongPress) return;
    const std::int64_t now = Utils::TimeUtils::GetMSTimeStamp();
    // Time runs from release to release: with the default 300, a click at 1000 pairs with a
    // release up to and including 1300. At 100 dpi the second release must be less than 20 pixels
    // away. Zero means there is no click to pair with.
    if (lastClickTime > 0 && lastClickTime >= now - DoubleClickTime && distance2D(lastClickPos, lastPos) < DoubleClickSize) {
        // Without this, a third quick release would be a second double click; now it is a plain
        // click.
        lastClickTime = 0;
        if (OnDoubleClick) OnDoubleClick(Host::Vector2(firstPos));
        return;
    }
    // A single click is reported at once, so a double click comes after the OnClick of its first
    // release.
    lastClickTime = now;
    lastClickPos = lastPos;
    if (OnClick) OnClick(Host::Vector2(firstPos));
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mouse

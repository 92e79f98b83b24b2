/*
 * Turns the touches of each beat into the press, move, drag, long press and click of one tracked
 * finger. Beat takes the first touch when Free, follows it by finger id while Down, and hands its
 * end to onUp, which moves to WaitingReset until no unfinished touch is listed. The thresholds are
 * shared by all recognisers of this class in a run.
 */
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"

#include <algorithm>

#include "host/core/Application.h"
#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Core/EngineContext.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mobile::SinglePointEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mobile {

using Host::Touch;
using Host::TouchPhase;

SinglePointEvent::Tuning::Tuning() : dragStartSize(Host::Input::ScreenDpi() / 20.0f) {}

SinglePointEvent::Tuning& SinglePointEvent::Tuning::Get() {
    return Core::EngineContext::State<Tuning>();
}

void SinglePointEvent::RecomputeTuning() {
    Tuning::Get().dragStartSize = Host::Input::ScreenDpi() / 20.0f;
}

// Creates the tuning now if this is its first use, so the thresholds are not first computed in the
// middle of a gesture.
SinglePointEvent::SinglePointEvent() {
    Tuning::Get();
}

void SinglePointEvent::Beat() {
    const auto touches = Host::Input::Touches();
    if (state == PointState::WaitingReset) {
        if (OnIgnoredTouch)
            for (const auto& t : touches)
                if (t.phase == TouchPhase::Began) OnIgnoredTouch(t);
        // all_of is true for an empty list, so a frame without touches frees the recogniser too. A
        // new press is taken at the next beat at the earliest.
        if (std::all_of(touches.begin(), touches.end(), [](const Touch& t) { return t.phase == TouchPhase::Ended; }))
            state = PointState::Free;
        return;
    }
    const Touch* active = nullptr;
    if (state == PointState::Free) {
        if (!touches.empty()) active = &touches.front();
    } else {
        for (const auto& t : touches)
            if (t.fingerId == fingerId) {
                active = &t;
                break;
            }
    }
    if (state == PointState::Free) {
        if (!active) return;
        state = PointState::Down;
        isDrag = isLongPress = false;
        pressTime = static_cast<float>(Host::Time::RealtimeSinceStartup());
        fingerId = active->fingerId;
        firstPos = lastPos = active->position;
        if (OnPointDown) OnPointDown(firstPos);
        return;
    }
    // A finger missing from the list counts as lifted; onUp then falls back on the last position
    // stored.
    if (!active || active->phase == TouchPhase::Ended || active->phase == TouchPhase::Canceled) {
        onUp(active);
        return;
    }
    lastPos = active->position;
    // Distance is tested before hold time, so a long press can still turn into a drag. At 160 dpi
    // the default start size is 160 / 20 = 8 pixels, and exactly 8 is enough.
    if (isDrag) {
        if (OnDrag) OnDrag(lastPos);
    } else if (Host::Vector2::Distance(firstPos, lastPos) >= DragStartSize) {
        isDrag = true;
        if (OnDragStart) OnDragStart(firstPos, lastPos - firstPos);
        if (OnDrag) OnDrag(lastPos);
    } else if (isLongPress) {
    } else if (pressTime < static_cast<float>(Host::Time::RealtimeSinceStartup()) - LongPressTime) {
        // From here on this press sends no OnPointMove and no click.
        isLongPress = true;
        if (OnLongPress) OnLongPress(firstPos);
    } else {
        if (OnPointMove) OnPointMove(lastPos);
    }
}

// State and finger are reset before a handler runs, and OnPointUp comes first. A click reports the
// press point, not the release point; a long press without a drag ends with OnPointUp alone.
void SinglePointEvent::onUp(const Touch* touch) {
    state = PointState::WaitingReset;
    if (touch && touch->fingerId == fingerId) lastPos = touch->position;
    fingerId = -1;
    if (OnPointUp) OnPointUp(lastPos);
    if (isDrag) {
        if (OnDragEnd) OnDragEnd(lastPos);
    } else if (!isLongPress) {
        if (OnClick) OnClick(firstPos);
    }
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

/*
 * Follows a pair of fingers through three states: Free until exactly two touches are seen, Down
 * while that pair lasts, and WaitFree after a third finger or a changed pair, until at most one
 * touch is left.
 */
#include "velmo_stage/InputEvent/Mobile/DoublePointEvent.h"

#include "host/input/Input.h"
#include "velmo_lite/Sys/Type.h"

VELMO_REGISTER_TYPE(Tech::Velmo::Stage::InputEvent::Mobile::DoublePointEvent, Tech::Velmo::Stage::InputEvent::IInputEvent)

namespace Tech::Velmo::Stage::InputEvent::Mobile {

void DoublePointEvent::Beat() {
    const auto touches = Host::Input::Touches();
    const std::size_t n = touches.size();
    if (state == PointState::WaitFree) {
        if (n <= 1) state = PointState::Free;
        return;
    }
    if (state == PointState::Free) {
        if (n != 2) return;
        state = PointState::Down;
        finger1 = touches[0].fingerId;
        finger2 = touches[1].fingerId;
        lastPostion = (touches[0].position + touches[1].position) / 2.0f;
        if (OnPointDown) OnPointDown(lastPostion);
        return;
    }
    // Order counts: the same two fingers listed the other way round also end the pan.
    if (n != 2 || touches[0].fingerId != finger1 || touches[1].fingerId != finger2) {
        state = n < 2 ? PointState::Free : PointState::WaitFree;
        finger1 = finger2 = -1;
        if (OnPointUp) OnPointUp(lastPostion);
        if (OnDragEnd) OnDragEnd(lastPostion);
        return;
    }
    const Host::Vector2 mid = (touches[0].position + touches[1].position) / 2.0f;
    // lastPostion stays put on a skipped move, so slow drift adds up until it passes the
    // threshold.
    if ((mid - lastPostion).SqrMagnitude() < 9.9999994e-11f) return;
    lastPostion = mid;
    if (OnDrag) OnDrag(mid);
}

}  // namespace Tech::Velmo::Stage::InputEvent::Mobile

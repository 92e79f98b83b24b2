#pragma once
// The per-node input callbacks that the input bus calls for the node that was
// hit or for one of its ancestors. Callbacks that return bool report whether
// the node took the event; an unset callback declines. With BoundObject set,
// events found on this node go to the bound handler instead.

#include <memory>

#include "host/core/Component.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Sys/Delegate.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::InputEvent {

class VELMO_STAGE_API InputEventHandler : public Host::Component {
public:
    using Taker = Sys::Delegate<bool(Msg::MsgData*)>;
    using Follower = Sys::Delegate<void(Msg::MsgData*)>;

    Taker OnClick;
    Taker OnPointDown;
    // The pointer moved while this node holds the press.
    Follower OnPointMove;
    // Release of the press that this node holds.
    Follower OnPointUp;
    Taker OnDoubleClick;
    Taker OnLongPress;
    Taker OnDragStart;
    // A drag move while this node holds the drag.
    Follower OnDrag;
    // End of the drag that this node holds.
    Follower OnDragEnd;
    std::weak_ptr<InputEventHandler> BoundObject;

protected:
    // The first handler in a scene brings up the whole input system.
    void Start() override;
};

}  // namespace Tech::Velmo::Stage::InputEvent

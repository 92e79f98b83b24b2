#include "velmo_lite/Msg/MsgBus.h"

namespace Tech::Velmo::Msg {

MsgDispatcher& MsgBus::dispatcher() {
    // Lives for the process: never destroyed, so listeners may outlive static teardown.
    static MsgDispatcher* const _dispatcher = new MsgDispatcher();
    return *_dispatcher;
}

}  // namespace Tech::Velmo::Msg

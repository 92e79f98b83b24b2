/*
 * Calls a listener on a receiver it does not own, locking it for each call and returning false
 * once it is gone.
 */
#include "velmo_lite/Msg/WeakMsgHandler.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Msg {

WeakMsgHandler::WeakMsgHandler(const MsgListener& handler, std::optional<std::string> info)
    : _method(handler.ToWeak()),
      _obj(_method.WeakTarget()),
      target_(handler.Target()),
      _info(std::move(info)) {}

bool WeakMsgHandler::Execute(MsgData* msg) {
    if (!_method.IsMember()) return false;
    // Held until return, so the receiver survives a listener that drops its last other owner.
    auto self = _obj.lock();
    if (!self) return false;
    try {
        _method.InvokeOn(self.get(), msg);
    } catch (...) {
        logError(msg);
    }
    // Also reached after a logged exception: false means only that there was no receiver.
    return true;
}

bool WeakMsgHandler::IsSameHandler(const MsgListener& handler) const {
    // A new object may reuse a dead receiver's address, so equal addresses count only while the
    // receiver lives.
    return handler && handler.HasTarget() && IsAlive() && handler.Target() == target_ &&
           handler.SameFunction(_method);
}

void WeakMsgHandler::logError(MsgData* msg) const {
    // Non-null only while an exception is being handled, so call this from a catch block.
    const auto ex = std::current_exception();
    Logger::Log::Error(ex,
                       "Execute weak msg handler error, obj={0}, method={1}, info={2}, msg={3}, error={4}",
                       _method.TargetText(), _method.MethodText(), _info.value_or(std::string()),
                       msg ? msg->ToString() : std::string(), Sys::SafeCall::ErrorMessage(ex));
}

}  // namespace Tech::Velmo::Msg

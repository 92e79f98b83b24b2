/*
 * Reports what a listener threw, with the handler's description and the message as text; a missing
 * description or null message becomes an empty string.
 */
#include "velmo_lite/Msg/FixedMsgHandler.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Msg {

// Call it inside a catch block, where std::current_exception still returns the exception.
void FixedMsgHandler::logError(MsgData* msg) const {
    const auto ex = std::current_exception();
    Logger::Log::Error(ex, "Execute msg handler error, method={0}, info={1}, msg={2}, error={3}",
                       _handler.MethodText(), _info.value_or(std::string()),
                       msg ? msg->ToString() : std::string(), Sys::SafeCall::ErrorMessage(ex));
}

}  // namespace Tech::Velmo::Msg

#pragma once
// IMsgHandler: the registration a dispatcher keeps for one listener.

#include <optional>
#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Msg {

class MsgData;

// A listener takes the message (possibly null) and returns nothing. Make one
// bound to a receiver with VELMO_FN(receiver, &Class::OnMsg).
using MsgListener = Sys::Delegate<void(MsgData*)>;

class VELMO_LITE_API IMsgHandler : public Sys::Object {
public:
    // Delivers the message; false tells the dispatcher the registration is dead.
    virtual bool Execute(MsgData* msg) = 0;
    // Whether this registration stands for the listener.
    virtual bool IsSameHandler(const MsgListener& handler) const = 0;
    // The description given at registration, or nullopt.
    virtual const std::optional<std::string>& Info() const = 0;
};

}  // namespace Tech::Velmo::Msg

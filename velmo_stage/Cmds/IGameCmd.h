#pragma once
// IGameCmd: a game command run on its target's channel of the command bus:
// started by Execute, then polled by IsEnd (right after Execute and once per
// frame) until it reports its end.

#include "velmo_lite/Msg/MsgValue.h"
#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Cmds {

// A command target: any boxed value. Its channel is found by the target's
// hash code (identity for objects, the value for numbers and strings).
using CmdTarget = Msg::MsgValue;

class VELMO_STAGE_API IGameCmd : public Sys::Object {
public:
    // The object whose channel the command runs on; must not be null.
    virtual CmdTarget Target() const = 0;
    // Starts the command.
    virtual void Execute() = 0;
    // Whether the started command has finished.
    virtual bool IsEnd() = 0;
};

}  // namespace Tech::Velmo::Stage::Cmds

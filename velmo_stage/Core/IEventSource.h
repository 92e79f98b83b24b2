#pragma once

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

// What every event source offers, whatever its arity.
class VELMO_STAGE_API IEventSource {
public:
    virtual ~IEventSource() = default;
    // True when at least one listener is registered.
    virtual bool Active() const = 0;
    // Removes every listener (after the current send, when one is running).
    virtual void Clear() = 0;
};

}  // namespace Tech::Velmo::Stage::Core

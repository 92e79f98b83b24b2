#pragma once

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Threads {

// An action that starts now and ends later; AsyncActionSet polls IsEnd once per frame.
class VELMO_STAGE_API IAsyncAction {
public:
    virtual ~IAsyncAction() = default;
    virtual void Start() = 0;
    virtual bool IsEnd() = 0;
};

}  // namespace Tech::Velmo::Stage::Threads

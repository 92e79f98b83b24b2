#pragma once
// A start action paired with an end action around a scope: the constructor
// runs the start action, Dispose() runs the end action (again on every call).
// Going out of scope without a Dispose runs the end action once, so the
// object also works as a plain scope guard. Neither action is guarded:
// exceptions leave the constructor and Dispose (the destructor logs them).

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/Delegate.h"

namespace Tech::Velmo::Sys {

class VELMO_LITE_API DeferAction {
public:
    DeferAction(Delegate<void()> startAction, Delegate<void()> endAction);
    DeferAction(const DeferAction&) = delete;
    DeferAction& operator=(const DeferAction&) = delete;
    ~DeferAction();

    void Dispose();

private:
    Delegate<void()> startAction;
    Delegate<void()> endAction;
    bool disposed_ = false;
};

}  // namespace Tech::Velmo::Sys

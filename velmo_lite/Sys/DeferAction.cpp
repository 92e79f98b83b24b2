/*
 * Runs a start action at construction and an end action on Dispose or, without one, at
 * destruction.
 */
#include "velmo_lite/Sys/DeferAction.h"

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Sys {

DeferAction::DeferAction(Delegate<void()> start, Delegate<void()> end)
    : startAction(std::move(start)), endAction(std::move(end)) {
    // If this throws, the destructor never runs, so neither does the end action.
    if (startAction) startAction();
}

DeferAction::~DeferAction() {
    if (disposed_ || !endAction) return;
    try {
        endAction();
    } catch (...) {
        Logger::Log::Error("DeferAction end action error", std::current_exception());
    }
}

void DeferAction::Dispose() {
    // Set first, so an end action that throws here is not run again by the destructor.
    disposed_ = true;
    if (endAction) endAction();
}

}  // namespace Tech::Velmo::Sys

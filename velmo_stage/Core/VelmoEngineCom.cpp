/*
 * Connects the host's component callbacks to the static VelmoEngine methods. The first component
 * to start stores itself in a process-wide pointer and initialises the engine; pause, focus, quit
 * and destroy calls count only from that one. Delayed calls run as routines on it, and its
 * destruction clears the pointer.
 */
#include "velmo_stage/Core/VelmoEngineCom.h"

#include "host/core/ComponentRegistry.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/ModuleLedger.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Core/VelmoEngine.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Stage::Core::VelmoEngineCom)
VELMO_REGISTER_TYPE(Tech::Velmo::Stage::Core::VelmoEngineCom)

namespace Tech::Velmo::Stage::Core {

namespace {
VelmoEngineCom*& instance() {
    static VelmoEngineCom* i = nullptr;
    return i;
}

// Both parameters are taken by value because the coroutine outlives the DelayInvoke call that made
// it. An empty `fun` just ends after the wait.
Host::Routine delayRoutine(float time, Sys::Delegate<void()> fun) {
    co_yield Host::WaitForSeconds{time};
    if (fun) fun();
}
}  // namespace

VelmoEngineCom* VelmoEngineCom::Instance() {
    return instance();
}

void VelmoEngineCom::startupEngine() {
    if (!instance()) {
        // Set before initEngine, since plug-ins started there may call StartRoutine or
        // DelayInvoke, which need Instance(). Later calls from the same component match neither
        // branch.
        instance() = this;
        VelmoEngine::initEngine(*this);
    } else if (instance() != this) {
        Velmo::Logger::Log::Error(
            Velmo::Logger::LogMessage("Found that there are multiple " + GetTypeName() + " components"));
        SetEnabled(false);
    }
}

void VelmoEngineCom::DelayInvoke(float time, Sys::Delegate<void()> fun) {
    // The code address is read before `fun` is moved into the routine.
    const Sys::ModuleId module = Sys::ModuleLedger::Attribute(fun.CodeAddress());
    auto handle = StartRoutine(delayRoutine(time, std::move(fun)));
    if (handle) VelmoEngine::recordRoutine(module, handle);
}

void VelmoEngineCom::Update() {
    VelmoEngine::_onFrame();
}

void VelmoEngineCom::FixedUpdate() {
    VelmoEngine::_onFixedFrame();
}

void VelmoEngineCom::OnApplicationPause(bool paused) {
    if (instance() == this) VelmoEngine::_onActive(!paused);
}

void VelmoEngineCom::OnApplicationFocus(bool focus) {
    if (instance() == this) VelmoEngine::_onActive(focus);
}

void VelmoEngineCom::OnApplicationQuit() {
    if (instance() == this) VelmoEngine::_onExitGame();
}

void VelmoEngineCom::OnDestroy() {
    if (instance() != this) return;
    VelmoEngine::_onExitGame();
    // A destroyed component must not stay the instance: a later start would
    // otherwise reach a dead object.
    instance() = nullptr;
}

}  // namespace Tech::Velmo::Stage::Core

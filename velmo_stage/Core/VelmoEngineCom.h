#pragma once
// The engine component: forwards the host's frame, fixed-step, pause, focus,
// quit and destroy calls to VelmoEngine and runs the engine's routines.
// Only the first one initialises the engine; a second one logs an error and
// disables itself.

#include "host/core/Component.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API VelmoEngineCom : public Host::Component, public Sys::Object {
public:
    // The live engine component, or null.
    static VelmoEngineCom* Instance();

    // An editor setting; the running client does not read it.
    bool PlayInEditor = false;

    // Runs `fun` once after `time` seconds of game time, through a routine.
    void DelayInvoke(float time, Sys::Delegate<void()> fun);

protected:
    void Awake() override { startupEngine(); }
    void OnEnable() override { startupEngine(); }
    void Start() override { startupEngine(); }
    void Update() override;
    void FixedUpdate() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    void startupEngine();
};

}  // namespace Tech::Velmo::Stage::Core

#pragma once
// Scripted and repeatable runs of the client: a fixed time step for every
// clock, and a trace of every input message as a JSON line.

#include <cstdio>
#include <memory>

#include "host/core/Application.h"
#include "host/core/Clock.h"

namespace VelmoClient {

// A clock that moves only by the fixed step; the framework's wall clock follows it.
std::shared_ptr<Tech::Velmo::Host::ManualClock> MakeFixedStepClock();
// Runs frames like Application::Run, advancing the clock by exactly `step` seconds per frame.
unsigned long long RunFixedStep(Tech::Velmo::Host::Application& app, Tech::Velmo::Host::ManualClock& clock, double step,
                                unsigned long long maxFrames);
// Prints every input message to `out`:
//   {"frame":12,"msg":"Click@InputEventBus","scenePos":[200,140],"gamePos":[200,140]}
void TraceInput(std::FILE* out);
// Drops the fixed-step clock from the framework's wall clock.
void EndFixedStep();

}  // namespace VelmoClient

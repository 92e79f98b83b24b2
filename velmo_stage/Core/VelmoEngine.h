#pragma once
// The engine facade: turns the host's frame and fixed-step calls into the
// framework's ordered beat, and owns the start, the plug-ins, the next-frame
// queue, the active and exit events, delayed calls and routines. Its work is
// done through one VelmoEngineCom on the scene node "[VelmoEngine]", which
// survives scene changes. Main thread only.
//
// Each frame: FrameCount + 1; the NextFrameInvoke actions; BEAT_BY_PRE_FRAME
// (input); BEAT_BY_FRAME (frame bus, command bus); BEAT_BY_POST_FRAME (save
// archives). Each fixed step: BEAT_BY_FIXED_FRAME.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "host/core/Routine.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Event.h"
#include "velmo_lite/Sys/ModuleLedger.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Threads/AsyncOperationWrapper.h"

namespace Tech::Velmo::Stage::Core {

class VelmoEngineCom;

class VELMO_STAGE_API VelmoEngine {
public:
    static constexpr std::string_view ENGINE_OBJ_NAME = "[VelmoEngine]";

    // Beats: subscribers run in subscription order; adding twice runs twice.
    // A throwing subscriber ends the beat (subscribers guard themselves).
    static Sys::Event<> BEAT_BY_FIXED_FRAME;
    static Sys::Event<> BEAT_BY_PRE_FRAME;
    static Sys::Event<> BEAT_BY_FRAME;
    static Sys::Event<> BEAT_BY_POST_FRAME;
    // Raised when the application becomes active (true) or inactive (false).
    static Sys::Event<bool> ON_ACTIVE;
    // Raised once, when the game exits.
    static Sys::Event<> ON_EXITGAME;

    // Starts the engine: creates "[VelmoEngine]" with its component (which
    // initialises the engine at once), then opens the main-thread callback queue.
    static void Start(bool isDevelop = true);
    // Deactivates "[VelmoEngine]": no more beats, routines stop. Nothing is
    // torn down: the run's state (EngineContext) goes with the host application.
    static void Stop();
    // Runs `fun` at the start of the next frame (in this frame's pass when queued by a next-frame action).
    static void NextFrameInvoke(Sys::Delegate<void()> fun);
    // Runs `fun` once after `time` seconds of game time, never inside this call.
    static void DelayInvoke(float time, Sys::Delegate<void()> fun);
    // Runs a routine on the engine component; an empty handle without one.
    static Host::RoutineHandle StartRoutine(std::shared_ptr<Host::IRoutine> routine);
    static Host::RoutineHandle StartRoutine(Host::Routine&& routine) {
        return StartRoutine(std::move(routine).Share());
    }
    static void StopRoutine(const Host::RoutineHandle& handle);

    // Follows an asynchronous operation to its end: `handle` gets the progress
    // each frame (1 at the end), `callback` the operation once it is done.
    template <class T>
    static Host::RoutineHandle StartAsyncOperation(
        std::shared_ptr<T> ao, std::type_identity_t<std::function<void(std::shared_ptr<T>)>> callback,
        std::function<void(float)> handle = {}) {
        if (!hasEngineComponent()) {
            Velmo::Logger::Log::Error("Please initialize the game engine first");
            return {};
        }
        return StartRoutine(std::make_shared<Threads::AsyncOperationWrapper<T>>(
            std::move(ao), std::move(callback), std::move(handle)));
    }

    static bool Develop();
    static int MainThreadID();
    // Frames beaten so far; 1 during the first frame. Wraps at 2^32.
    static std::uint32_t FrameCount();
    static bool IsExitGame();
    static bool IsActive();
    // The engine's scene node once started by Start; null otherwise.
    static std::shared_ptr<Host::SceneNode> VelmoObj();
    // Actions waiting for the next frame.
    static std::size_t NextFrameCount();
    // Takes out the queued next-frame actions and the beat and event
    // subscribers whose code `owned` picks (a game module that is about to be
    // unloaded); returns how many went.
    static std::size_t DropCallbacks(const std::function<bool(const void* code)>& owned);

    // Platform flags, from the host's start-up choice.
    static bool InEditor();
    static bool IsPlaying();
    static bool IsAndroid();
    static bool IsIOS();
    static bool IsWin();
    static bool IsMac();
    static bool IsWebGL();

private:
    friend class VelmoEngineCom;
    static void recordRoutine(Sys::ModuleId module, const Host::RoutineHandle& handle);
    static bool hasEngineComponent();
    static void initEngine(VelmoEngineCom& com);
    static void InitLog();
    static void _onFrame();
    static void _onFixedFrame();
    static void _onActive(bool value);
    static void _onExitGame();
};

}  // namespace Tech::Velmo::Stage::Core

/*
 * Implements the engine facade on two things: an EngineState record kept in EngineContext, and the
 * live component that VelmoEngineCom::Instance returns. Start creates the node and its component,
 * whose start-up calls back into initEngine. After that the component forwards the host's calls to
 * the _on methods, which update the state and raise the static events. Next-frame actions wait in
 * the state's queue, while delayed calls and routines need the component and are refused with a
 * logged error without one.
 */
#include "velmo_stage/Core/VelmoEngine.h"

#include <deque>
#include <locale>

#include "host/core/Application.h"
#include "host/core/ThreadId.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngineCom.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Logger/AndroidLogAppender.h"
#include "velmo_stage/Logger/IOSLogAppender.h"
#include "velmo_stage/Logger/SimpleConsoleLogger.h"
#include "velmo_stage/Logger/StageLogAppender.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

namespace Tech::Velmo::Stage::Core {

Sys::Event<> VelmoEngine::BEAT_BY_FIXED_FRAME;
Sys::Event<> VelmoEngine::BEAT_BY_PRE_FRAME;
Sys::Event<> VelmoEngine::BEAT_BY_FRAME;
Sys::Event<> VelmoEngine::BEAT_BY_POST_FRAME;
Sys::Event<bool> VelmoEngine::ON_ACTIVE;
Sys::Event<> VelmoEngine::ON_EXITGAME;

namespace {
// IsActive starts as true, so a first report of true changes nothing in _onActive and the first
// ON_ACTIVE event of a run carries false.
struct EngineState {
    bool IsExitGame = false;
    bool IsActive = true;
    std::shared_ptr<Host::SceneNode> VelmoObj;
    // A deque keeps references valid while an action appends another.
    std::deque<Sys::Delegate<void()>> NextFrameEvent;
    std::uint32_t _frameCount = 0;
    bool Develop = false;
    int MainThreadID = 0;
};
EngineState& st() {
    return EngineContext::State<EngineState>();
}
// Read-only properties keep their initial values while no engine runs.
const EngineState& view() {
    static const EngineState initial;
    auto* ctx = EngineContext::Current();
    // With no context FrameCount reads 0, VelmoObj null and IsActive true.
    return ctx ? ctx->Run().Get<EngineState>() : initial;
}
}  // namespace

bool VelmoEngine::hasEngineComponent() {
    return VelmoEngineCom::Instance() != nullptr;
}

void VelmoEngine::Start(bool isDevelop) {
    // An engine component that is already there ends the call before any state is written, so the
    // first start's Develop flag stays.
    if (Host::Application::FindObjectOfType<VelmoEngineCom>()) {
        Velmo::Logger::Log::Error("Repeatedly initialized the game engine");
        return;
    }
    // Develop and VelmoObj are set before the component is added, because AddComponent runs the
    // whole initialisation: initEngine logs the mode, and a plug-in's InitPlugin can already read
    // both.
    st().Develop = isDevelop;
    st().VelmoObj = Host::SceneNode::Create(std::string(ENGINE_OBJ_NAME));
    st().VelmoObj->AddComponent<VelmoEngineCom>();
    Threads::MainThreadCallback::Init();
}

void VelmoEngine::Stop() {
    if (auto node = Host::SceneNode::Find(ENGINE_OBJ_NAME)) node->SetActive(false);
}

// One platform appender, chosen by the platform the client runs as: the phone
// builds write to their system log, the editor to its console with colour
// markup, the desktop and web players plainly.
void VelmoEngine::InitLog() {
    std::shared_ptr<Velmo::Logger::ILogAppender> appender;
    switch (Host::Application::StartupPlatform()) {
        case Host::RuntimePlatform::Android:
            appender = std::make_shared<Stage::Logger::AndroidLogAppender>();
            break;
        case Host::RuntimePlatform::IPhonePlayer:
            appender = std::make_shared<Stage::Logger::IOSLogAppender>();
            break;
        case Host::RuntimePlatform::Editor:
            appender = std::make_shared<Stage::Logger::StageLogAppender>();
            break;
        default:
            appender = std::make_shared<Stage::Logger::SimpleConsoleLogger>();
            break;
    }
    Velmo::Logger::Log::SetAppender(std::move(appender));
}

// Called by VelmoEngineCom::startupEngine once the component has become the instance. The log
// comes first so that the later steps can report, and the plug-ins come last so that InitPlugin
// finds the locale, the thread id and the socket context in place.
void VelmoEngine::initEngine(VelmoEngineCom& com) {
    InitLog();
    Velmo::Logger::Log::Info(Velmo::Logger::LogMessage(
        std::string("Velmo Game Engine ") + (st().Develop ? "(Develop)" : "(Release)") + " -> -> ->"));
    // If a scene change destroyed the node, the component's OnDestroy would raise the exit event
    // and clear the instance.
    if (auto* node = com.Node()) node->MarkSurviveSceneChange();
    Velmo::Logger::Log::Debug("Current culture: Invariant Language (Invariant Country)");
    // Numbers and dates are written and read the same way on every device.
    std::locale::global(std::locale::classic());
    st().MainThreadID = Host::CurrentThreadId();
    // Socket continuations run on the main thread, between frames.
    if (auto* app = Host::Application::Current()) Velmo::Net::NetContext::Set(&app->IoContext());
    Velmo::Logger::Log::Debug("Main thread id: {0}", st().MainThreadID);
    VelmoPlugins::Init();
}

void VelmoEngine::NextFrameInvoke(Sys::Delegate<void()> fun) {
    st().NextFrameEvent.push_back(std::move(fun));
}

void VelmoEngine::DelayInvoke(float time, Sys::Delegate<void()> fun) {
    auto* com = VelmoEngineCom::Instance();
    if (!com) {
        Velmo::Logger::Log::Error("Please initialize the game engine first");
        return;
    }
    com->DelayInvoke(time, std::move(fun));
}

Host::RoutineHandle VelmoEngine::StartRoutine(std::shared_ptr<Host::IRoutine> routine) {
    auto* com = VelmoEngineCom::Instance();
    if (!com) {
        Velmo::Logger::Log::Error("Please initialize the game engine first");
        return {};
    }
    // A coroutine's body, the routine's class, or whoever made the routine.
    const auto* coroutine = dynamic_cast<const Host::Routine*>(routine.get());
    // Module 0 means no owner was found by code address, and the shared object itself is then
    // asked. Both lookups read `routine`, so they must come before it is moved into the component.
    Sys::ModuleId module = Sys::ModuleLedger::Attribute(coroutine ? coroutine->Code() : nullptr);
    if (module == 0) module = Sys::ModuleCode::OwnerOfShared(routine);
    auto handle = com->StartRoutine(std::move(routine));
    if (handle) recordRoutine(module, handle);
    return handle;
}

// A module's routine on the engine component: started while its code is
// active, or running its code. Stopped with the module.
void VelmoEngine::recordRoutine(Sys::ModuleId module, const Host::RoutineHandle& handle) {
    // The ledger gets two callbacks: the first stops the routine, the second tells whether it
    // still runs. The second holds the routine's state weakly and answers false once that state is
    // gone.
    if (module != 0)
        Sys::ModuleLedger::Process().Record(
            module, &Sys::RunContext::Current(), "routine", [handle] { VelmoEngine::StopRoutine(handle); },
            [state = std::weak_ptr<Host::detail::RoutineState>(handle.State())] {
                auto s = state.lock();
                return s && s->running;
            });
}

void VelmoEngine::StopRoutine(const Host::RoutineHandle& handle) {
    if (auto* com = VelmoEngineCom::Instance()) com->StopRoutine(handle);
}

void VelmoEngine::_onFrame() {
    auto& s = st();
    ++s._frameCount;
    // The loop reads size() again on each turn: if the first of two actions queues a third, size
    // goes from 2 to 3 and i runs through 0, 1 and 2. An action that queues itself therefore runs
    // again in this pass, not a frame later.
    if (!s.NextFrameEvent.empty()) {
        // Actions queued by these actions run in this same pass.
        for (std::size_t i = 0; i < s.NextFrameEvent.size(); ++i) {
            // A throwing action is logged and the next ones still run. The beats below have no
            // such guard: an exception out of BEAT_BY_PRE_FRAME also skips the two beats after it.
            try {
                s.NextFrameEvent[i]();
            } catch (...) {
                Velmo::Logger::Log::Error("Execute next frame action error", std::current_exception());
            }
        }
        s.NextFrameEvent.clear();
    }
    BEAT_BY_PRE_FRAME.Invoke();
    BEAT_BY_FRAME.Invoke();
    BEAT_BY_POST_FRAME.Invoke();
}

void VelmoEngine::_onFixedFrame() {
    BEAT_BY_FIXED_FRAME.Invoke();
}

void VelmoEngine::_onActive(bool value) {
    auto& s = st();
    // Pause and focus both report here, so one switch to the background can arrive twice: a pause
    // gives false and raises the event, and the focus loss after it gives false again and is
    // dropped.
    if (value == s.IsActive) return;
    s.IsActive = value;
    ON_ACTIVE.Invoke(value);
}

void VelmoEngine::_onExitGame() {
    auto& s = st();
    // Quit and destruction both lead here, and whichever comes first raises the event. The flag is
    // set before the event, so subscribers read IsExitGame as true and a nested call returns at
    // once.
    if (s.IsExitGame) return;
    s.IsExitGame = true;
    ON_EXITGAME.Invoke();
}

bool VelmoEngine::Develop() {
    return view().Develop;
}
int VelmoEngine::MainThreadID() {
    return view().MainThreadID;
}
std::uint32_t VelmoEngine::FrameCount() {
    return view()._frameCount;
}
bool VelmoEngine::IsExitGame() {
    return view().IsExitGame;
}
bool VelmoEngine::IsActive() {
    return view().IsActive;
}
std::shared_ptr<Host::SceneNode> VelmoEngine::VelmoObj() {
    return view().VelmoObj;
}
std::size_t VelmoEngine::NextFrameCount() {
    return view().NextFrameEvent.size();
}

std::size_t VelmoEngine::DropCallbacks(const std::function<bool(const void* code)>& owned) {
    std::size_t dropped = 0;
    auto pick = [&owned](const auto& d) { return owned(d.CodeAddress()); };
    // Find can give null when there is no state; then only the event subscribers are searched.
    if (auto* s = EngineContext::Find<EngineState>()) dropped += std::erase_if(s->NextFrameEvent, pick);
    for (auto* beat : {&BEAT_BY_FIXED_FRAME, &BEAT_BY_PRE_FRAME, &BEAT_BY_FRAME, &BEAT_BY_POST_FRAME, &ON_EXITGAME})
        dropped += beat->RemoveIf(pick);
    dropped += ON_ACTIVE.RemoveIf(pick);
    return dropped;
}

bool VelmoEngine::InEditor() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::Editor;
}
bool VelmoEngine::IsPlaying() {
    // Asks the current application, unlike the platform flags, and is false when there is none.
    auto* app = Host::Application::Current();
    return app && app->IsPlaying();
}
bool VelmoEngine::IsAndroid() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::Android;
}
bool VelmoEngine::IsIOS() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::IPhonePlayer;
}
bool VelmoEngine::IsWin() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::WindowsPlayer;
}
bool VelmoEngine::IsMac() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::OSXPlayer;
}
bool VelmoEngine::IsWebGL() {
    return Host::Application::StartupPlatform() == Host::RuntimePlatform::WebGLPlayer;
}

}  // namespace Tech::Velmo::Stage::Core

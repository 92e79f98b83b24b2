#pragma once
// The engine context: the state of one run of the engine. Every host
// application gets one when it is made (the stage library asks the host for
// that when it loads) and loses it after the application's scene teardown.
// It owns the run's Sys::RunContext, which holds the message bus's dispatcher
// and the state of every service (engine, frame bus, command bus, main-thread
// queue, input, assets, audio, persist queue, boot), each made on first use
// and destroyed in reverse order of creation.
//
// The static facades (MsgBus, FrameBus, AssetBus, ...) reach the current
// context with one pointer read. With no engine running (no host
// application) they work on the process's standalone context, as the lite
// library's do (tools, fuzzers, tests of one service); an engine run never
// sees that state. Require() is for code that needs a running engine.
//
// Game modules: what a module registers while its code runs inside a
// ModuleScope is recorded against it (Sys::ModuleLedger); ReleaseModule
// undoes all of it. The run's part is undone anyway when the run ends.
//
//   auto id = EngineContext::OpenModule("Assembly-Logic");
//   { EngineContext::ModuleScope in(id); load(); initPlugins(); }
//   ...
//   EngineContext::ReleaseModule(id);   // listeners, frame items, types, ... gone

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "velmo_lite/Sys/ModuleLedger.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Host {
class Application;
}

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API EngineContext {
public:
    explicit EngineContext(Host::Application& app);
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The running engine's context, or null.
    static EngineContext* Current() { return current_.load(std::memory_order_acquire); }
    // The running engine's context; std::logic_error when no engine is running.
    static EngineContext& Require() {
        if (EngineContext* c = Current()) [[likely]]
            return *c;
        noEngine();
    }
    // The current run's state of type T (a service's private state): the
    // running engine's, else the standalone context's.
    template <class T>
    static T& State() {
        return Sys::RunContext::Current().Get<T>();
    }

    // The current run's T when it was made, else null.
    template <class T>
    static T* Find() {
        return Sys::RunContext::Current().Find<T>();
    }

    Host::Application& App() { return app_; }
    Sys::RunContext& Run() { return run_; }

    // The id of the module of that name (opened now if needed).
    static Sys::ModuleId OpenModule(const std::string& name);
    // Undoes everything the module registered, newest first.
    static void ReleaseModule(Sys::ModuleId id);
    // What is still recorded against the module, oldest first ("listener X", "frame item Y", ...).
    static std::vector<std::string> ModuleRegistrations(Sys::ModuleId id);

    // Runs the code inside it as the module's: its registrations are recorded
    // against the module. Host components registered meanwhile are recorded
    // when the scope ends.
    class VELMO_STAGE_API ModuleScope {
    public:
        explicit ModuleScope(Sys::ModuleId id);
        ~ModuleScope();
        ModuleScope(const ModuleScope&) = delete;
        ModuleScope& operator=(const ModuleScope&) = delete;

    private:
        Sys::ModuleId id_;
        Sys::ModuleLedger::Scope scope_;
        std::vector<std::string> componentsBefore_;
    };

private:
    [[noreturn]] static void noEngine();
    static std::atomic<EngineContext*> current_;

    Host::Application& app_;
    Sys::RunContext run_;
    Sys::RunContext* previousRun_ = nullptr;
};

}  // namespace Tech::Velmo::Stage::Core

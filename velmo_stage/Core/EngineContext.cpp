#include "velmo_stage/Core/EngineContext.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Stage::Core {

std::atomic<EngineContext*> EngineContext::current_{nullptr};

namespace {
std::shared_ptr<void> makeContext(Host::Application& app) {
    return std::make_shared<EngineContext>(app);
}
// Every host application of a process that loads this library runs the engine.
[[maybe_unused]] const bool g_registered = (Host::Application::SetRunStateFactory(&makeContext), true);
}  // namespace

EngineContext::EngineContext(Host::Application& app) : app_(app) {
    EngineContext* expected = nullptr;
    if (!current_.compare_exchange_strong(expected, this))
        throw std::logic_error("EngineContext: another engine is already running");
    previousRun_ = Sys::RunContext::Install(&run_);
}

EngineContext::~EngineContext() {
    // Socket continuations must not reach for the application's io_context once it is gone.
    if (&Velmo::Net::NetContext::Get() == &app_.IoContext()) Velmo::Net::NetContext::Set(nullptr);
    // The run's services go while the context is still current: their
    // teardown may use the facades (a frame item removing itself, a listener).
    Sys::ModuleLedger::Process().ReleaseRun(&run_);
    run_.Clear();
    Sys::RunContext::Install(previousRun_);
    current_.store(nullptr, std::memory_order_release);
}

void EngineContext::noEngine() {
    throw std::logic_error("No engine is running: create a host application (a client session) first");
}

Sys::ModuleId EngineContext::OpenModule(const std::string& name) {
    return Sys::ModuleLedger::Process().Open(name);
}

void EngineContext::ReleaseModule(Sys::ModuleId id) {
    Sys::ModuleLedger::Process().Release(id);
}

std::vector<std::string> EngineContext::ModuleRegistrations(Sys::ModuleId id) {
    return Sys::ModuleLedger::Process().Entries(id);
}

EngineContext::ModuleScope::ModuleScope(Sys::ModuleId id)
    : id_(id), scope_(id), componentsBefore_(Host::ComponentRegistry::Names()) {}

EngineContext::ModuleScope::~ModuleScope() {
    // Host components register by name, in a table of the host that knows no
    // modules: the names that appeared inside the scope are the module's.
    for (auto& name : Host::ComponentRegistry::Names()) {
        if (std::find(componentsBefore_.begin(), componentsBefore_.end(), name) != componentsBefore_.end()) continue;
        auto factory = std::make_shared<Host::ComponentRegistry::Factory>(Host::ComponentRegistry::Find(name));
        Sys::ModuleLedger::Process().RecordBinary(
            "host component " + name, [name] { Host::ComponentRegistry::Unregister(name); },
            [name, factory] { Host::ComponentRegistry::Register(name, *factory); });
    }
}

}  // namespace Tech::Velmo::Stage::Core

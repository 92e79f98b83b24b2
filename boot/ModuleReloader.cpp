#include "boot/ModuleReloader.h"

#include <fmt/format.h>
#include <malloc.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <stdexcept>
#include <typeinfo>

#include "boot/AssemblyDefine.h"
#include "boot/FileManager.h"
#include "boot/LogExtension.h"
#include "boot/PlatformUtil.h"
#include "boot/SingletonManager.h"
#include "boot/Startup.h"
#include "boot/platform/AndroidZorvPlatformSDK.h"
#include "boot/platform/PlatformManager.h"
#include "host/assets/AssetBundle.h"
#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/module/ElfImage.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/module/ModuleSignature.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Persist/DataPersistManager.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/NewDevelopAssetSource.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/IReloadHooks.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/Entity/GameEntities.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using namespace Tech::Velmo;
using Clock = std::chrono::steady_clock;

namespace {

ModuleReloader*& attached() {
    static ModuleReloader* r = nullptr;
    return r;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
    }
    return "signal " + std::to_string(sig);
}

// ---- the first frames' guard
//
// While armed on the main thread, a fatal signal jumps back to the guard's
// sigsetjmp instead of ending the process. The frame it interrupted is
// abandoned; the reloader then takes the failing module out. A signal on
// another thread, or while unarmed, goes to the handler that was there before.

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

sigjmp_buf g_jump;
volatile sig_atomic_t g_armed = 0;
pthread_t g_guardThread;
struct sigaction g_previous[kFatalSignals.size()];

void restoreHandlers() {
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}

void onFatalSignal(int sig, siginfo_t*, void*) {
    if (g_armed && pthread_equal(pthread_self(), g_guardThread)) {
        g_armed = 0;
        siglongjmp(g_jump, sig);
    }
    // Not ours: the previous handler takes it when the fault happens again
    // (or, for a raised signal, at once).
    restoreHandlers();
    if (sig == SIGABRT) raise(sig);
}

void installHandlers() {
    // A crash may be a stack overflow: the handler runs on a stack of its own.
    static thread_local bool altStack = [] {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
        static thread_local std::array<char, 64 * 1024> stack;
        stack_t ss{};
        ss.ss_sp = stack.data();
        ss.ss_size = stack.size();
        return sigaltstack(&ss, nullptr) == 0;
    }();
    (void)altStack;
    struct sigaction sa{};
    sa.sa_sigaction = &onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &sa, &g_previous[i]);
}

// Runs app.RunFrame(); 0, or the fatal signal that ended it.
int guardedFrame(Host::Application& app) {
    installHandlers();
    g_guardThread = pthread_self();
    int sig = sigsetjmp(g_jump, 1);
    if (sig == 0) {
        g_armed = 1;
        app.RunFrame();
        g_armed = 0;
    }
    restoreHandlers();
    return sig;
}

bool sameBytes(const std::optional<ModuleReloader::Bytes>& a, std::span<const std::uint8_t> b) {
    return a && std::equal(a->begin(), a->end(), b.begin(), b.end());
}

// The last of a module, once the engine context released what it recorded:
// what it registered from code that never ran in its scope, states of its
// own types, cached names of its types and the engine's callbacks into it;
// then its library.
void releaseAndUnload(Host::HotUpdateModule& module, const std::function<bool(const void*)>& own, const ILogNone& log) {
    Stage::Core::VelmoEngine::DropCallbacks(own);
    for (const Sys::Type* type : Sys::TypeRegistry::All())
        if (type && own(type->Index().name())) Sys::TypeRegistry::Unregister(type);
    for (const auto& name : Host::ComponentRegistry::Names())
        if (auto factory = Host::ComponentRegistry::Find(name); factory && own(Sys::ModuleCode::Of(factory)))
            Host::ComponentRegistry::Unregister(name);
    for (Sys::RunContext* ctx : {&Sys::RunContext::Current(), &Sys::RunContext::Standalone()}) {
        auto slots = ctx->ClearIf(own);
        Sys::RunContext::RecycleSlots(slots);
    }
    Sys::TypeNames::Forget([&own](const char* name) { return own(name); });
    if (!Host::HotUpdateRuntime::UnloadModule(module.Name()))
        LogExtension::LogWarn(&log, "The old module stays in memory: " + Host::HotUpdateRuntime::LastError());
}

// Logs the unload of an earlier run's module (no reloader is there to do it).
struct ModuleUnload : ILog {};

}  // namespace

// Remembers the last error line while a new module starts and runs its first
// frames, and passes every line on.
struct ModuleReloader::Tap : Host::IEngineLogSink {
    std::shared_ptr<Host::IEngineLogSink> next;
    mutable std::mutex lock;
    std::string lastError;

    void Write(Host::EngineLogSeverity severity, std::string_view text) override {
        if (severity == Host::EngineLogSeverity::Error) {
            std::lock_guard hold(lock);
            lastError.assign(text.substr(0, 1000));
        }
        if (next) next->Write(severity, text);
    }
    std::string LastError() const {
        std::lock_guard hold(lock);
        return lastError;
    }
};

ModuleReloader::ModuleReloader() : ModuleReloader(Options{}) {}

ModuleReloader::ModuleReloader(Options options) : options_(options) {
    Stage::Core::EngineContext::Require();
    if (attached()) throw std::logic_error("ModuleReloader: a reloader is attached to this run already");
    attached() = this;
    // A module this run's boot loaded already is taken as it is (one an
    // earlier run left is not this run's).
    if (auto loaded = Host::HotUpdateRuntime::FindModule(Startup::UpdateAssemblyName);
        loaded && loaded->IsLoaded() && Startup::IsDllLoaded.Get())
        ModuleLoaded(loaded, Stage::Core::EngineContext::OpenModule(Startup::UpdateAssemblyName));
}

ModuleReloader::~ModuleReloader() {
    endTrial();
    if (reloaded_ && module_) {
        // The next run of this process must load its own module, not this one.
        try {
            takeOut(false);
        } catch (...) {
            LogExtension::LogError(this, "Taking the reloaded module out failed", std::current_exception());
        }
    }
    if (moduleId_ != 0) Sys::ModuleCode::Remove(moduleId_);
    attached() = nullptr;
}

ModuleReloader* ModuleReloader::Attached() {
    return attached();
}

std::string ModuleReloader::ModuleFile() {
    std::string platform = PlatformUtil::GetPlatformName();
    std::transform(platform.begin(), platform.end(), platform.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "dlls/" + platform + "/" + Startup::UpdateAssemblyName + ".bytes";
}

bool ModuleReloader::UnloadEarlierModule(std::string_view name, std::span<const std::uint8_t> bytes) {
    auto module = Host::HotUpdateRuntime::FindModule(name);
    if (!module || !module->IsLoaded() || sameBytes(module->Image(), bytes)) return true;
    if (auto* r = Attached(); r && r->module_ == module) return false;
    // Its binary's registrations were withdrawn when its run ended; now they go for good.
    auto& ledger = Sys::ModuleLedger::Process();
    for (Sys::ModuleId id : ledger.Modules())
        if (ledger.Name(id) == name) ledger.Release(id);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    for (const auto& r : module->Ranges()) ranges.emplace_back(r.Begin, r.End);
    auto own = [&ranges](const void* p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        for (const auto& [begin, end] : ranges)
            if (a >= begin && a < end) return true;
        return false;
    };
    ModuleUnload log;
    releaseAndUnload(*module, own, log);
    return !module->IsLoaded();
}

std::string ModuleReloader::BundleFolder() {
    auto fm = FileManager::Instance();
    if (!fm) return {};
    std::string folder = fm->GetAssetBundleReadOnlyPath().substr(fm->GetReadOnlyPath().size());
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

void ModuleReloader::BeforeModuleLoad() {
    // Everything in the scene now is the framework's (engine, event system, boot).
    frameworkNodes_.clear();
    if (auto* app = Host::Application::Current())
        for (Host::Scene* scene : app->LoadedScenes())
            for (const auto& root : scene->RootNodes()) {
                std::vector<Host::SceneNode*> stack{root.get()};
                while (!stack.empty()) {
                    Host::SceneNode* n = stack.back();
                    stack.pop_back();
                    frameworkNodes_.push_back(n->shared_from_this());
                    for (const auto& c : n->Children()) stack.push_back(c.get());
                }
            }
    frameworkEntities_.clear();
    for (const auto& [id, e] : Stage::Entity::GameEntities::GetEntitiesEnumerator()) frameworkEntities_.push_back(e.get());
    platformMark_ = 0;
    if (auto android = std::dynamic_pointer_cast<AndroidZorvPlatformSDK>(PlatformManager::PlatformSDK()))
        if (android->Callback()) platformMark_ = android->Callback()->CallbackMark();
}

void ModuleReloader::ModuleLoaded(const std::shared_ptr<Host::HotUpdateModule>& module, Sys::ModuleId id) {
    module_ = module;
    moduleId_ = id;
    ranges_.clear();
    std::vector<Sys::CodeRange> code;
    for (const auto& r : module->Ranges()) {
        ranges_.emplace_back(r.Begin, r.End);
        code.push_back(Sys::CodeRange{r.Begin, r.End});
    }
    // From now on what the module's code registers is recorded against it,
    // wherever it runs from.
    Sys::ModuleCode::Add(id, std::move(code));
}

bool ModuleReloader::inModule(const void* address) const {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (const auto& [begin, end] : ranges_)
        if (a >= begin && a < end) return true;
    return false;
}

ModuleReloader::Result ModuleReloader::ReloadInstalled() {
    auto fm = FileManager::Instance();
    if (!fm) return Reload(std::nullopt, ModuleFile());
    auto bytes = fm->ReadTrustedBytes(ModuleFile());
    if (module_ && bytes) {
        if (sameBytes(module_->Image(), *bytes)) {
            Result r{Outcome::Unchanged, "Module " + std::string(Startup::UpdateAssemblyName) + " unchanged: not reloaded", 0};
            LogExtension::Log(this, r.message);
            return r;
        }
    }
    return Reload(std::move(bytes), ModuleFile());
}

ModuleReloader::Result ModuleReloader::ReloadFile(const std::filesystem::path& file) {
    auto fm = FileManager::Instance();
    if (!fm) return Reload(std::nullopt, file.string());
    std::error_code ec;
    const auto full = std::filesystem::weakly_canonical(file, ec);
    const auto writable = std::filesystem::weakly_canonical(fm->GetWriteablePath(), ec);
    // Read as the boot reads the installed module (the engine's read, with its size cap).
    auto bytes = fm->ReadAllBytesByFullPath(full.string());
    const auto rel = full.lexically_relative(writable);
    const bool downloaded = !rel.empty() && *rel.begin() != "..";
    if (!bytes || !downloaded) return Reload(std::move(bytes), full.string());
    // A module from the writable folder is a downloaded one: it needs its signature.
    const std::string sigPath = full.string() + std::string(Host::ModuleSignature::SignatureSuffix);
    std::string why = "no signature " + sigPath;
    std::error_code missing;
    if (std::filesystem::is_regular_file(sigPath, missing)) {
        auto sig = fm->ReadAllBytesByFullPath(sigPath);
        if (sig && Host::ModuleSignature::VerifyTrusted(*bytes, *sig, &why)) return Reload(std::move(bytes), full.string());
    }
    Result r{Outcome::Refused, "Module reload refused: " + full.string() + ": " + why + "; the running module stays", 0};
    LogExtension::LogError(this, r.message);
    return r;
}

ModuleReloader::Result ModuleReloader::Reload(std::optional<Bytes> bytes, const std::string& origin) {
    const auto started = Clock::now();
    auto refuse = [&](const std::string& why) {
        Result r{Outcome::Refused, "Module reload refused: " + origin + ": " + why + "; the running module stays", 0};
        LogExtension::LogError(this, r.message);
        return r;
    };
    if (!Stage::Core::EngineContext::Current()) return refuse("no engine is running");
    if (!bytes || bytes->empty()) return refuse("it cannot be read");
    // The loader maps what it is given: a file that is not a whole ELF shared
    // object would fault the process instead of failing the load.
    if (auto problem = Host::ElfImage::Problem(*bytes))
        return refuse("not an ELF shared object (" + std::to_string(bytes->size()) + " bytes): " + *problem);
    endTrial();

    // The running module's bytes come back if the new one fails (read back
    // from its memory file when the boot loaded it).
    Bytes previous = std::move(running_);
    running_.clear();
    if (module_ && previous.empty())
        if (auto image = module_->Image()) previous = std::move(*image);
    if (module_) takeOut(true);
    kept_ = std::move(previous);

    tap_ = std::make_shared<Tap>();
    tap_->next = Host::EngineLog::SetSink(tap_);
    setBaseline();
    std::string why;
    if (!bringIn(*bytes, why)) return rollBack("the new module did not load: " + why, msSince(started));
    if (!start(why)) return rollBack("the new module failed while it started: " + why, msSince(started));
    running_ = std::move(*bytes);
    // The old image's pages and the read buffers go back to the system
    // instead of staying in the heap, reload after reload.
    ::malloc_trim(0);

    reloaded_ = true;
    ++reloads_;
    trialLeft_ = std::max(0, options_.TrialFrames);
    trialFrame_ = 0;
    Result r{Outcome::Reloaded, "", msSince(started)};
    r.message = fmt::format("Module {0} reloaded in {1:.1f} ms", Startup::UpdateAssemblyName, r.milliseconds);
    LogExtension::Log(this, r.message);
    if (trialLeft_ == 0) endTrial();
    return r;
}

std::vector<std::shared_ptr<Host::SceneNode>> ModuleReloader::moduleNodes() const {
    std::vector<std::shared_ptr<Host::SceneNode>> out;
    auto* app = Host::Application::Current();
    if (!app) return out;
    auto framework = [this](const Host::SceneNode* n) {
        for (const auto& w : frameworkNodes_)
            if (auto kept = w.lock(); kept && kept.get() == n) return true;
        return false;
    };
    // Every node made since the module loaded: the tops of such subtrees.
    std::vector<Host::SceneNode*> stack;
    for (Host::Scene* scene : app->LoadedScenes())
        for (const auto& root : scene->RootNodes()) stack.push_back(root.get());
    while (!stack.empty()) {
        Host::SceneNode* n = stack.back();
        stack.pop_back();
        if (n->IsDestroyed()) continue;
        if (!framework(n)) {
            out.push_back(n->shared_from_this());
            continue;
        }
        for (const auto& c : n->Children()) stack.push_back(c.get());
    }
    return out;
}

void ModuleReloader::takeOut(bool callHooks) {
    if (!module_) return;
    auto* app = Host::Application::Current();
    const Sys::ModuleId id = moduleId_;
    auto own = [this](const void* p) { return inModule(p); };
    {
        Stage::Core::EngineContext::ModuleScope in(id);
        // Work other threads queued for it (platform answers) runs while it is whole.
        Stage::Threads::MainThreadCallback::OnBeat();
        // Its plug-ins keep what must survive.
        if (callHooks)
            for (const auto& plugin : std::vector(Stage::Core::VelmoPlugins::Plugins())) {
                auto* hooks = dynamic_cast<Stage::Core::IReloadHooks*>(plugin.get());
                if (!hooks || !inModule(Sys::ModuleCode::OfObject(plugin.get()))) continue;
                try {
                    hooks->BeforeUnload();
                } catch (...) {
                    LogExtension::LogError(this, "BeforeUnload of " + Sys::TypeNames::FullName(typeid(*plugin)) + " failed",
                                           std::current_exception());
                }
            }
        // Its plug-ins stop.
        Stage::Core::VelmoPlugins::Remove([&](const Stage::Core::IGamePlugin& p) { return inModule(Sys::ModuleCode::OfObject(&p)); });
        // Its scene: the nodes made since it loaded, and its components on the framework's nodes.
        for (const auto& node : moduleNodes()) Host::SceneNode::DestroyImmediate(node);
        for (const auto& w : frameworkNodes_) {
            auto node = w.lock();
            if (!node || node->IsDestroyed()) continue;
            for (const auto& c : std::vector(node->Components()))
                if (c && !c->IsDestroyed() && (inModule(Sys::ModuleCode::OfObject(c.get())) || inModule(Sys::ModuleCode::OfControl(c))))
                    Host::Component::DestroyImmediate(c);
        }
        // Its entities.
        std::vector<std::shared_ptr<Stage::Entity::GameEntity>> entities;
        for (const auto& [eid, e] : Stage::Entity::GameEntities::GetEntitiesEnumerator())
            if (std::find(frameworkEntities_.begin(), frameworkEntities_.end(), e.get()) == frameworkEntities_.end()) entities.push_back(e);
        for (const auto& e : entities) e->Destroy();
        // Its own singletons, and the framework's that its code made (their control blocks are its code).
        SingletonManager::DestroyIf([&](const std::shared_ptr<LifeCycleObj>& o) {
            return inModule(Sys::ModuleCode::OfObject(o.get())) || inModule(Sys::ModuleCode::OfControl(o));
        });
    }
    // What it saved reaches the disk before the next module reads it.
    Persist::DataPersistManager::Drain(std::chrono::seconds(10));
    // Completions of what its objects started (aborted sockets, timers) run while its code is still there.
    if (app) {
        try {
            app->IoContext().poll();
        } catch (...) {
        }
    }
    if (auto android = std::dynamic_pointer_cast<AndroidZorvPlatformSDK>(PlatformManager::PlatformSDK()))
        if (android->Callback()) android->Callback()->ForgetCallbacksSince(platformMark_);
    auto& finder = Stage::Assets::Stores::AssetBundleStore::AssetBundlePathFinder();
    if (finder && inModule(Sys::ModuleCode::Of(finder))) finder = {};
    auto& ignore = Stage::Assets::DevelopAssetStore::IgnorePathChecker.Get();
    if (ignore && inModule(Sys::ModuleCode::Of(ignore))) ignore = {};
    // The asset source it installed (of its class, or made by its code).
    if (auto& source = Stage::Assets::AssetBus::Source.Get();
        source && (inModule(Sys::ModuleCode::OfObject(source.get())) || inModule(Sys::ModuleCode::OfControl(source))))
        source.reset();

    // Everything the engine context recorded against it.
    Stage::Core::EngineContext::ReleaseModule(id);
    releaseAndUnload(*module_, own, *this);
    module_.reset();
    moduleId_ = 0;
    ranges_.clear();
    reloaded_ = false;
}

bool ModuleReloader::bringIn(const Bytes& bytes, std::string& why) {
    BeforeModuleLoad();
    const Sys::ModuleId id = Stage::Core::EngineContext::OpenModule(Startup::UpdateAssemblyName);
    std::shared_ptr<Host::HotUpdateModule> module;
    {
        Stage::Core::EngineContext::ModuleScope in(id);
        module = Host::HotUpdateRuntime::LoadModule(bytes, Startup::UpdateAssemblyName);
    }
    if (!module) {
        why = Host::HotUpdateRuntime::LastError();
        Stage::Core::EngineContext::ReleaseModule(id);
        return false;
    }
    ModuleLoaded(module, id);
    return true;
}

bool ModuleReloader::start(std::string& why) {
    bool ownScreen = false;
    {
        Stage::Core::EngineContext::ModuleScope in(moduleId_);
        Stage::Core::VelmoPlugins::Init();
        for (const auto& plugin : std::vector(Stage::Core::VelmoPlugins::Plugins())) {
            auto* hooks = dynamic_cast<Stage::Core::IReloadHooks*>(plugin.get());
            if (!hooks || !inModule(Sys::ModuleCode::OfObject(plugin.get()))) continue;
            try {
                ownScreen = hooks->AfterReload() || ownScreen;
            } catch (...) {
                LogExtension::LogError(this, "AfterReload of " + Sys::TypeNames::FullName(typeid(*plugin)) + " failed",
                                       std::current_exception());
            }
        }
    }
    if (failedSinceBaseline(why)) return false;
    if (!ownScreen) {
        // The boot's update screen again, with freshly loaded bundles.
        Stage::Core::EngineContext::ModuleScope in(moduleId_);
        if (!Startup::OpenUpdateView(*this)) {
            why = "the update screen did not open";
            return false;
        }
    }
    return !failedSinceBaseline(why);
}

void ModuleReloader::setBaseline() {
    baseExceptions_ = Logger::Log::ExceptionRecords();
    baseHookFailures_ = Host::Component::HookFailures();
}

bool ModuleReloader::failedSinceBaseline(std::string& why) const {
    if (Logger::Log::ExceptionRecords() == baseExceptions_ && Host::Component::HookFailures() == baseHookFailures_) return false;
    why = "an exception was thrown";
    if (tap_) {
        const std::string line = tap_->LastError();
        if (!line.empty()) why += " (" + line.substr(0, line.find('\n')) + ")";
    }
    return true;
}

ModuleReloader::Result ModuleReloader::rollBack(const std::string& reason, double startedMs) {
    trialLeft_ = 0;
    lastRollback_ = "Module " + std::string(Startup::UpdateAssemblyName) + " rolled back: " + reason;
    LogExtension::LogError(this, lastRollback_);
    // The failing module goes without its hooks: it saves nothing.
    takeOut(false);
    Result r{Outcome::RolledBack, lastRollback_, startedMs};
    if (kept_.empty()) {
        endTrial();
        LogExtension::LogError(this, "No previous module was kept: the client runs without one");
        return r;
    }
    std::string why;
    Bytes previous = kept_;
    setBaseline();
    const bool back = bringIn(previous, why) && start(why);
    endTrial();
    if (back) running_ = std::move(previous);
    ::malloc_trim(0);
    if (!back) {
        LogExtension::LogError(this, "The previous module did not come back: " + why);
        return r;
    }
    // The kept module came from a reload unless it is the boot's own bytes;
    // either way it is taken out when the reloader goes.
    reloaded_ = true;
    LogExtension::Log(this, "The previous module runs again; waiting for the next change");
    return r;
}

void ModuleReloader::endTrial() {
    trialLeft_ = 0;
    if (!tap_) return;
    // Back to the sink the tap replaced, unless someone put another one in meanwhile.
    auto current = Host::EngineLog::SetSink(tap_->next);
    if (current.get() != tap_.get()) Host::EngineLog::SetSink(current);
    tap_.reset();
}

void ModuleReloader::RunFrame(Host::Application& app) {
    if (trialLeft_ <= 0) {
        app.RunFrame();
        return;
    }
    ++trialFrame_;
    const int sig = guardedFrame(app);
    if (sig != 0) {
        app.AbandonFrame();
        rollBack(fmt::format("it crashed with {0} in its frame {1} after the reload (client frame {2})", signalName(sig), trialFrame_,
                             app.FrameCount()),
                 0);
        return;
    }
    std::string why;
    if (failedSinceBaseline(why)) {
        rollBack(fmt::format("{0} in its frame {1} after the reload (client frame {2})", why, trialFrame_, app.FrameCount()), 0);
        return;
    }
    if (--trialLeft_ == 0) endTrial();
}

std::vector<std::string> ModuleReloader::ReloadBundles(const std::vector<std::string>& names) {
    std::vector<std::string> reloaded;
    auto fm = FileManager::Instance();
    if (!fm) return reloaded;
    for (const auto& name : names) {
        auto bundle = Host::AssetBundle::FindLoaded(name);
        if (!bundle) continue;
        const auto started = Clock::now();
        const std::string path = fm->GetBundleFullPath(name);
        if (!bundle->Reload(path)) {
            LogExtension::LogError(this, "Bundle reload refused: " + path + "; the loaded bundle stays");
            continue;
        }
        LogExtension::Log(this, fmt::format("Bundle {0} reloaded in {1:.1f} ms", name, msSince(started)));
        reloaded.push_back(name);
    }
    if (reloaded.empty() || !module_) return reloaded;
    Stage::Core::EngineContext::ModuleScope in(moduleId_);
    for (const auto& plugin : std::vector(Stage::Core::VelmoPlugins::Plugins())) {
        auto* hooks = dynamic_cast<Stage::Core::IReloadHooks*>(plugin.get());
        if (!hooks || !inModule(Sys::ModuleCode::OfObject(plugin.get()))) continue;
        try {
            hooks->AfterBundlesReloaded(reloaded);
        } catch (...) {
            LogExtension::LogError(this, "AfterBundlesReloaded failed", std::current_exception());
        }
    }
    return reloaded;
}

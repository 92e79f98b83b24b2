#pragma once
// Live reload of the hot-update module and its bundles in a running client
// (velmo-client --watch, GameClient::ReloadModule). A development tool: a
// client without a reloader never unloads its module.
//
//   ModuleReloader reloader;                 // after the session starts, before its first frame
//   reloader.RunFrame(app);                  // instead of app.RunFrame()
//   reloader.ReloadInstalled();              // at a frame boundary, once the new file is complete
//
// A reload, at a frame boundary:
//   1. the new file is checked as the boot checks it (read through
//      FileManager::ReadTrustedBytes, so with the signature rule and the
//      read's size cap; an ELF shared object for this machine); a file that
//      fails is refused with one log line and the running module stays;
//   2. the running module's plug-ins get IReloadHooks::BeforeUnload; then its
//      scene nodes (every node made since it loaded, and its components on
//      older nodes), entities, plug-ins and singletons go, the persist queue
//      is drained, everything the engine context recorded against it is
//      released (types, host components, listeners, frame items, commands,
//      routines, asset handles, platform callbacks), callbacks left in the
//      engine's beats and next-frame queue and states of its own types in the
//      run context are dropped, and its library is unloaded;
//   3. the new module is loaded, its plug-ins are started, and the boot's
//      update screen is shown again unless a plug-in's AfterReload put up a
//      screen of its own. The data folder is as the old module left it.
// A new module that throws while it starts, or whose first frames
// (Options::TrialFrames, run through RunFrame) crash with a signal or contain
// an exception, is taken out again and the previous module (a copy of its
// bytes is kept) is loaded back. Memory the failing code corrupted stays
// corrupted: that cannot be made safe.
//
// One reloader per run; main thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Export.h"
#include "boot/ILog.h"
#include "velmo_lite/Sys/ModuleLedger.h"

namespace Tech::Velmo::Host {
class Application;
class HotUpdateModule;
class SceneNode;
}  // namespace Tech::Velmo::Host

class VELMO_BOOT_API ModuleReloader : public virtual ILog {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Options {
        // Frames after a reload in which a crash or a contained exception rolls back.
        int TrialFrames = 3;
    };

    enum class Outcome {
        Reloaded,    // the new module runs
        Unchanged,   // same bytes as the running module (ReloadInstalled only)
        Refused,     // the new file failed the boot's checks; the old module runs on
        RolledBack,  // the new module failed to load or start; the old one runs again
    };
    struct Result {
        Outcome outcome = Outcome::Refused;
        // The log line that said what happened.
        std::string message;
        // From the start of the reload to the new module's start (Reloaded).
        double milliseconds = 0;
        explicit operator bool() const { return outcome == Outcome::Reloaded; }
    };

    // Attaches to the running client; the boot's module load is followed from
    // then on, so make it before the first frame. std::logic_error without a
    // running engine, or when a reloader is attached already.
    explicit ModuleReloader(Options options);
    ModuleReloader();
    // A module that a reload brought in is taken out again (so a later run
    // in this process loads its own); the boot's module stays as it was.
    ~ModuleReloader();
    ModuleReloader(const ModuleReloader&) = delete;
    ModuleReloader& operator=(const ModuleReloader&) = delete;

    // The run's reloader, or null.
    static ModuleReloader* Attached();

    // The module file the boot reads, relative to the install (or writable)
    // folder: "dlls/<platform>/Assembly-Update.dll.bytes".
    static std::string ModuleFile();
    // The folder of the bundles, likewise: "assetbundles/<platform>/assets".
    static std::string BundleFolder();

    // Reads the module as the boot does and swaps it in; Unchanged when the
    // bytes are the running module's.
    Result ReloadInstalled();
    // A module file given by path, read with the boot's size cap; a file in
    // the writable folder needs a valid signature beside it, like a
    // downloaded module.
    Result ReloadFile(const std::filesystem::path& file);
    // Bytes already read; `origin` names them in log lines.
    Result Reload(std::optional<Bytes> bytes, const std::string& origin);

    // Reopens these bundles from their files, in place (Host::AssetBundle::
    // Reload): assets loaded from them from now on are the new ones. Bundles
    // that are not loaded are left alone (their next load reads the new
    // file). Returns the names that were reloaded.
    std::vector<std::string> ReloadBundles(const std::vector<std::string>& names);

    // Runs one frame. While a new module is on trial a fatal signal (SIGSEGV,
    // SIGBUS, SIGILL, SIGFPE, SIGABRT) in the frame, or an exception the
    // framework contained in it, rolls back instead.
    void RunFrame(Tech::Velmo::Host::Application& app);
    bool InTrial() const { return trialLeft_ > 0; }

    // The running module, its ledger id, and how many reloads succeeded.
    const std::shared_ptr<Tech::Velmo::Host::HotUpdateModule>& Module() const { return module_; }
    Tech::Velmo::Sys::ModuleId ModuleId() const { return moduleId_; }
    std::size_t ReloadCount() const { return reloads_; }
    // What the last rollback said, empty when none happened.
    const std::string& LastRollback() const { return lastRollback_; }

    // For the boot's load: a module of this name that an earlier run in this
    // process loaded, when `bytes` are not its bytes, is taken out (what is
    // left of it released, its library unloaded), so the new bytes load
    // instead of the old binary being reused. False when it could not go.
    static bool UnloadEarlierModule(std::string_view name, std::span<const std::uint8_t> bytes);

    // Called by the boot right before and once it has loaded the hot-update module.
    void BeforeModuleLoad();
    void ModuleLoaded(const std::shared_ptr<Tech::Velmo::Host::HotUpdateModule>& module, Tech::Velmo::Sys::ModuleId id);

private:
    struct Tap;
    void takeOut(bool callHooks);
    bool bringIn(const Bytes& bytes, std::string& why);
    bool start(std::string& why);
    Result rollBack(const std::string& reason, double startedMs);
    void endTrial();
    bool failedSinceBaseline(std::string& why) const;
    void setBaseline();
    bool inModule(const void* address) const;
    std::vector<std::shared_ptr<Tech::Velmo::Host::SceneNode>> moduleNodes() const;

    Options options_;
    std::shared_ptr<Tech::Velmo::Host::HotUpdateModule> module_;
    Tech::Velmo::Sys::ModuleId moduleId_ = 0;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges_;
    bool reloaded_ = false;  // the running module came from a reload
    // What existed before the module loaded: the framework's.
    std::vector<std::weak_ptr<Tech::Velmo::Host::SceneNode>> frameworkNodes_;
    std::vector<const void*> frameworkEntities_;
    std::uint64_t platformMark_ = 0;
    // The running module's bytes (once a reload brought it in), and the
    // previous module's, for a rollback.
    Bytes running_;
    Bytes kept_;
    int trialLeft_ = 0;
    int trialFrame_ = 0;
    std::uint64_t baseExceptions_ = 0;
    std::uint64_t baseHookFailures_ = 0;
    std::shared_ptr<Tap> tap_;
    std::size_t reloads_ = 0;
    std::string lastRollback_;
};

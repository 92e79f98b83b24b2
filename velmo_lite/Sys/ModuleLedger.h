#pragma once
// What each game module registered, so the module can be taken out again:
// every registry that a module can fill (types, host components, listeners,
// frame items, commands, asset handles, routines, platform callbacks) records
// an undo step here while that module's code is running.
//
//   auto& ledger = ModuleLedger::Process();
//   auto id = ledger.Open("Assembly-Logic");
//   { ModuleLedger::Scope in(id); loadAndInit(); }   // registrations recorded
//   ledger.Release(id);                               // undone, newest first
//
// A registration belongs either to a run (a listener, a frame item: undone
// when its run context ends, or with the module) or to the loaded binary (a
// type, a host component, made once when the binary loads). The binary stays
// loaded for the process, so its registrations are withdrawn when the run
// that opened the module ends and restored when a later run opens the module
// again: every run sees the module only once it has loaded it. Release drops
// all of it for good. Registrations made with no module active belong to the
// framework and are not recorded. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Sys {

class RunContext;

using ModuleId = std::uint32_t;  // 0: no module (the framework itself)

class VELMO_LITE_API ModuleLedger {
public:
    // Makes the module's code the active one for the scope's lifetime.
    class VELMO_LITE_API Scope {
    public:
        explicit Scope(ModuleId id);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ModuleId previous_;
    };

    // The process's ledger (modules are loaded into the process).
    static ModuleLedger& Process();

    // The id of the module of that name, opened now if it is not open, for
    // the current run: its binary's registrations are restored if an earlier
    // run withdrew them.
    ModuleId Open(const std::string& name);
    // The module whose code runs now, or 0. A plain read: registries check it on every registration.
    static ModuleId Active() { return active_; }
    // Records an undo step against the active module; nothing without one.
    // `run` is the run the registration belongs to, null for the binary.
    // `what` names it ("listener Login", "type Game.Hero").
    void Record(RunContext* run, std::string what, std::function<void()> release);
    // The module a registration belongs to: the active one, else the
    // reloadable module whose image holds `code` (Sys::ModuleCode), else 0.
    static ModuleId Attribute(const void* code);
    // Records an undo step against module `id` (nothing for 0). `alive`, when
    // given, tells whether the registration still stands; entries that no
    // longer do are dropped now and then, so a module that registers and
    // leaves again every frame does not grow its ledger.
    void Record(ModuleId id, RunContext* run, std::string what, std::function<void()> release,
                std::function<bool()> alive = {});
    // Records a registration of the loaded binary against the active module:
    // `withdraw` takes it out, `restore` puts it back.
    void RecordBinary(std::string what, std::function<void()> withdraw, std::function<void()> restore);
    // Runs the module's undo steps, newest first, and forgets the module.
    // A failing step is logged and the others still run.
    void Release(ModuleId id);
    // Runs the undo steps that belong to `run`, of every module, newest
    // first, and withdraws the binary registrations of the modules it opened.
    void ReleaseRun(const RunContext* run);

    // The registrations still recorded against a module, oldest first.
    std::vector<std::string> Entries(ModuleId id) const;
    // Open modules, in the order they were opened.
    std::vector<ModuleId> Modules() const;
    std::string Name(ModuleId id) const;

private:
    ModuleLedger() = default;
    struct Entry {
        RunContext* run;  // null: the binary's
        std::string what;
        std::function<void()> release;
        std::function<void()> restore;  // the binary's only
        std::function<bool()> alive;    // empty: kept until released
    };
    struct Module {
        ModuleId id = 0;
        std::string name;
        std::vector<Entry> entries;
        const RunContext* openedIn = nullptr;
        bool withdrawn = false;
        std::size_t compactAt = 256;
    };
    void withdraw(Module& m);
    Module* find(ModuleId id);
    const Module* find(ModuleId id) const;
    void run(const std::string& module, std::vector<Entry>& steps);

    std::vector<Module> modules_;
    static ModuleId active_;
    ModuleId next_ = 1;
};

}  // namespace Tech::Velmo::Sys

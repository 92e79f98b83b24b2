/*
 * Keeps, for each named module, a list of callbacks that undo what it registered. Scope sets the
 * shared active_ id, and the recording calls append entries to that module or to an id passed in.
 * Release plays what still stands of a module's list and forgets the module; ReleaseRun plays one
 * run's entries across the modules, then withdraws the binary entries of modules opened in that
 * run, which the next Open by name restores. Undo and restore callbacks run with active_ at 0, and
 * an exception from one is logged without stopping the rest.
 */
#include "velmo_lite/Sys/ModuleLedger.h"

#include <algorithm>
#include <exception>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/ModuleCode.h"
#include "velmo_lite/Sys/RunContext.h"

namespace Tech::Velmo::Sys {

ModuleId ModuleLedger::active_ = 0;

// Scopes nest: a Scope(5) inside a Scope(3) puts 3 back when it ends, so they must end in reverse
// order.
ModuleLedger::Scope::Scope(ModuleId id) : previous_(active_) {
    active_ = id;
}

ModuleLedger::Scope::~Scope() {
    active_ = previous_;
}

ModuleLedger& ModuleLedger::Process() {
    // Never destroyed: binaries stay loaded until the process ends.
    static ModuleLedger* const ledger = new ModuleLedger();
    return *ledger;
}

ModuleId ModuleLedger::Open(const std::string& name) {
    const RunContext* run = &RunContext::Current();
    for (auto& m : modules_) {
        if (m.name != name) continue;
        // The latest Open decides whose end withdraws the module: opened in run A and then in B,
        // it stays when A ends.
        m.openedIn = run;
        if (m.withdrawn) {
            m.withdrawn = false;
            const ModuleId saved = active_;
            // With no module active, a restore that goes through RecordBinary again does not add a
            // second entry.
            active_ = 0;
            for (auto& e : m.entries) {
                if (e.run || !e.restore) continue;
                try {
                    e.restore();
                } catch (...) {
                    Logger::Log::Error("Restore " + e.what + " of module " + m.name + " failed", std::current_exception());
                }
            }
            active_ = saved;
        }
        return m.id;
    }
    // Ids start at 1, as 0 means no module; a name opened again after Release gets a new id.
    modules_.push_back(Module{next_, name, {}, run, false, 256});
    return next_++;
}

void ModuleLedger::Record(RunContext* run, std::string what, std::function<void()> release) {
    if (active_ == 0 || !release) return;
    if (Module* m = find(active_)) m->entries.push_back(Entry{run, std::move(what), std::move(release), {}, {}});
}

ModuleId ModuleLedger::Attribute(const void* code) {
    return active_ != 0 ? active_ : ModuleCode::Owner(code);
}

void ModuleLedger::Record(ModuleId id, RunContext* run, std::string what, std::function<void()> release,
                          std::function<bool()> alive) {
    if (id == 0 || !release) return;
    Module* m = find(id);
    if (!m) return;
    m->entries.push_back(Entry{run, std::move(what), std::move(release), {}, std::move(alive)});
    // Past the limit, entries whose alive says no are dropped, and the next limit is twice the
    // survivors but at least 256: 200 left gives 400, 100 left gives 256. Doubling keeps the sweep
    // rare when most entries still stand.
    if (m->entries.size() <= m->compactAt) return;
    std::erase_if(m->entries, [](const Entry& e) { return e.alive && !e.alive(); });
    m->compactAt = std::max<std::size_t>(256, m->entries.size() * 2);
}

void ModuleLedger::RecordBinary(std::string what, std::function<void()> withdrawStep, std::function<void()> restore) {
    if (active_ == 0 || !withdrawStep) return;
    // The withdraw step is stored as release, so withdraw and Release call the same field; the
    // null run marks the entry as the binary's.
    if (Module* m = find(active_)) m->entries.push_back(Entry{nullptr, std::move(what), std::move(withdrawStep), std::move(restore), {}});
}

// The binary's registrations out, newest first; kept to be restored.
void ModuleLedger::withdraw(Module& m) {
    if (m.withdrawn) return;
    m.withdrawn = true;
    const ModuleId saved = active_;
    active_ = 0;
    for (auto e = m.entries.rbegin(); e != m.entries.rend(); ++e) {
        if (e->run) continue;
        try {
            e->release();
        } catch (...) {
            Logger::Log::Error("Withdraw " + e->what + " of module " + m.name + " failed", std::current_exception());
        }
    }
    active_ = saved;
}

// Steps run with no module active, newest first; they were taken out of the
// ledger first, so a step that registers again is not recorded into them.
void ModuleLedger::run(const std::string& module, std::vector<Entry>& steps) {
    const ModuleId saved = active_;
    active_ = 0;
    for (auto e = steps.rbegin(); e != steps.rend(); ++e) {
        try {
            e->release();
        } catch (...) {
            Logger::Log::Error("Release " + e->what + " of module " + module + " failed", std::current_exception());
        }
    }
    active_ = saved;
}

void ModuleLedger::Release(ModuleId id) {
    auto it = std::find_if(modules_.begin(), modules_.end(), [id](const Module& m) { return m.id == id; });
    if (it == modules_.end()) return;
    // Taken out of modules_ before its steps run, so a step that records against this id finds no
    // module and adds nothing.
    Module module = std::move(*it);
    modules_.erase(it);
    if (active_ == id) active_ = 0;
    // Its code no longer counts as a module's once it is released.
    ModuleCode::Remove(id);
    // The binary's registrations that are withdrawn already are simply dropped.
    if (module.withdrawn) std::erase_if(module.entries, [](const Entry& e) { return !e.run; });
    run(module.name, module.entries);
}

void ModuleLedger::ReleaseRun(const RunContext* ctx) {
    if (!ctx) return;
    for (std::size_t i = modules_.size(); i-- > 0;) {
        std::vector<Entry> steps;
        auto& entries = modules_[i].entries;
        for (auto& e : entries)
            if (e.run == ctx) steps.push_back(std::move(e));
        // Moving an Entry copies its raw run pointer, so the moved-from entries still match here.
        std::erase_if(entries, [ctx](const Entry& e) { return e.run == ctx; });
        // Copied because a step that opens a module may reallocate modules_ and leave a reference
        // dangling.
        const std::string name = modules_[i].name;
        run(name, steps);
        if (modules_[i].openedIn == ctx) {
            modules_[i].openedIn = nullptr;
            withdraw(modules_[i]);
        }
    }
}

std::vector<std::string> ModuleLedger::Entries(ModuleId id) const {
    std::vector<std::string> out;
    if (const Module* m = find(id))
        for (const auto& e : m->entries) out.push_back(e.what);
    return out;
}

std::vector<ModuleId> ModuleLedger::Modules() const {
    std::vector<ModuleId> out;
    for (const auto& m : modules_) out.push_back(m.id);
    return out;
}

std::string ModuleLedger::Name(ModuleId id) const {
    const Module* m = find(id);
    return m ? m->name : std::string();
}

// The pointer holds only until Open or Release changes modules_.
ModuleLedger::Module* ModuleLedger::find(ModuleId id) {
    for (auto& m : modules_)
        if (m.id == id) return &m;
    return nullptr;
}

const ModuleLedger::Module* ModuleLedger::find(ModuleId id) const {
    for (const auto& m : modules_)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace Tech::Velmo::Sys

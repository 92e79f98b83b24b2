/*
 * Finds the module of a caller by comparing its source path with the registered folders, and
 * returns the module name as the single tag. One table serves all instances: registration locks it
 * exclusively, while lookups share the lock. The last line registers this library's own folder
 * during static initialisation.
 */
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace Tech::Velmo::Logger {

namespace {
struct ModuleTable {
    std::shared_mutex lock;
    std::vector<std::pair<std::string, std::string>> modules;  // (folder, name)
};
// Created on first use, since registrations in other source files may run before this file's
// statics are initialised.
ModuleTable& table() {
    static ModuleTable t;
    return t;
}
}  // namespace

void LogAssemblyNameGetter::RegisterModule(std::string moduleName, std::string sourceDir) {
    // An empty folder would be a prefix of every path.
    if (sourceDir.empty()) return;
    auto& t = table();
    std::unique_lock write(t.lock);
    for (auto& m : t.modules) {
        if (m.first == sourceDir) {
            m.second = std::move(moduleName);
            return;
        }
    }
    t.modules.emplace_back(std::move(sourceDir), std::move(moduleName));
}

std::string LogAssemblyNameGetter::ModuleOf(std::string_view file) {
    auto& t = table();
    std::shared_lock read(t.lock);
    // The longest matching folder wins, so nested modules are told apart.
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& m : t.modules) {
        // This is a plain text prefix test, so the closing '/' matters: "/src/ab" would also match
        // "/src/abc/x.cpp".
        if (file.size() > m.first.size() && file.compare(0, m.first.size(), m.first) == 0 &&
            (!best || m.first.size() > best->first.size()))
            best = &m;
    }
    return best ? best->second : std::string();
}

std::optional<std::vector<std::string>> LogAssemblyNameGetter::GetTags(std::string_view /*callerName*/,
                                                                       std::string_view callerFile,
                                                                       int /*callerLine*/) {
    if (callerFile.empty()) return std::nullopt;
    std::string module = ModuleOf(callerFile);
    if (module.empty()) return std::nullopt;
    return std::vector<std::string>{std::move(module)};
}

}  // namespace Tech::Velmo::Logger

VELMO_LOG_MODULE(VELMO_MODULE_NAME, VELMO_MODULE_SRC_DIR)

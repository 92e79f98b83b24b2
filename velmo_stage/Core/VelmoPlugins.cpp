/*
 * Finds the plug-in classes registered for the logic module, creates one object of each and calls
 * InitPlugin on them. The list lives in EngineContext, so it belongs to the run. Creation finishes
 * for all new classes before the first InitPlugin, so a plug-in can find the others in Plugins.
 * Errors in either step are logged for the one plug-in and the loop goes on.
 */
#include "velmo_stage/Core/VelmoPlugins.h"

#include <algorithm>
#include <string>
#include <typeindex>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Core {

namespace {
std::string textOf(const IGamePlugin& plugin) {
    if (const auto* o = dynamic_cast<const Sys::Object*>(&plugin)) return o->ToString();
    return Sys::TypeNames::FullName(typeid(plugin));
}
}  // namespace

namespace {
struct PluginList {
    std::vector<std::shared_ptr<IGamePlugin>> plugins;
};
}  // namespace

std::vector<std::shared_ptr<IGamePlugin>>& VelmoPlugins::Plugins() {
    return EngineContext::State<PluginList>().plugins;
}

void VelmoPlugins::Init() {
    // New plug-ins are appended, so the old size marks where they begin: with 2 already listed,
    // only those from index 2 on are initialised.
    const std::size_t before = Plugins().size();
    initSystemPlugin();
    initPlugins(before);
}

void VelmoPlugins::initSystemPlugin() {
    for (const Sys::Type* type : Sys::TypeRegistry::TypesOfModule(LOGIC_MODULE_NAME)) {
        if (!type->Is<IGamePlugin>()) continue;
        const auto& plugins = Plugins();
        // Compares the exact dynamic type, so a listed subclass does not stop its base class from
        // being created.
        if (std::any_of(plugins.begin(), plugins.end(), [type](const auto& p) { return p && std::type_index(typeid(*p)) == type->Index(); }))
            continue;
        Velmo::Logger::Log::Info(Velmo::Logger::LogMessage("Add game plugin : " + type->FullName()));
        try {
            if (!type->CanCreate())
                throw std::runtime_error("No parameterless constructor defined for this object.");
            auto plugin = type->CreateAs<IGamePlugin>();
            if (plugin)
                Plugins().push_back(std::move(plugin));
            else
                Velmo::Logger::Log::Error("Type {0} not a IGamePlugin", type->FullName());
        } catch (...) {
            auto ex = std::current_exception();
            Velmo::Logger::Log::Error(ex, "Create game plugin {0} error : {1}", type->FullName(),
                                      Sys::SafeCall::ErrorMessage(ex));
        }
    }
}

void VelmoPlugins::callPluginsInitMethod() {
    // Starts at 0, so plug-ins that were already initialised get InitPlugin again.
    initPlugins(0);
}

std::size_t VelmoPlugins::Remove(const std::function<bool(const IGamePlugin&)>& pick) {
    auto& plugins = Plugins();
    // Holds the chosen plug-ins until erase_if is done, so that no destructor runs while the list
    // is being rearranged.
    std::vector<std::shared_ptr<IGamePlugin>> removed;
    std::erase_if(plugins, [&](const auto& p) {
        if (!p || !pick(*p)) return false;
        removed.push_back(p);
        return true;
    });
    return removed.size();
}

void VelmoPlugins::initPlugins(std::size_t from) {
    // A plug-in's InitPlugin may add plug-ins; those are not initialised in this pass.
    const auto all = Plugins();
    // The copied pointers keep each plug-in alive through the pass even if an InitPlugin changes
    // the list. The min keeps the start inside the list: `from` 3 with 2 entries gives an empty
    // pass.
    const std::vector<std::shared_ptr<IGamePlugin>> plugins(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    for (const auto& plugin : plugins) {
        try {
            plugin->InitPlugin();
        } catch (...) {
            auto ex = std::current_exception();
            Velmo::Logger::Log::Error(ex, "Init game plugin {0} error : {1}", textOf(*plugin),
                                      Sys::SafeCall::ErrorMessage(ex));
        }
    }
}

}  // namespace Tech::Velmo::Stage::Core

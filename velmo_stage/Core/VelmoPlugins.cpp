#include "velmo_stage/Core/VelmoPlugins.h"

#include <string>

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
    initSystemPlugin();
    callPluginsInitMethod();
}

void VelmoPlugins::initSystemPlugin() {
    for (const Sys::Type* type : Sys::TypeRegistry::TypesOfModule(LOGIC_MODULE_NAME)) {
        if (!type->Is<IGamePlugin>()) continue;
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
    // A plug-in's InitPlugin may add plug-ins; those are not initialised in this pass.
    const auto plugins = Plugins();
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

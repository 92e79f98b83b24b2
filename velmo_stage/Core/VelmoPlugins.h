#pragma once
// The game plug-ins: classes of the module "Assembly-Logic" registered with
// VELMO_REGISTER_TYPE(MyPlugin, Tech::Velmo::Stage::Core::IGamePlugin).

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "velmo_stage/Core/IGamePlugin.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API VelmoPlugins {
public:
    static constexpr std::string_view LOGIC_MODULE_NAME = "Assembly-Logic";

    // The created plug-ins, in creation order.
    static std::vector<std::shared_ptr<IGamePlugin>>& Plugins();
    // Discovers and creates every plug-in, then initialises them in order.
    // A plug-in class is instantiated once per run: a later Init (a module
    // loaded after the engine started, a reloaded one) creates and
    // initialises only the classes that have no plug-in yet.
    static void Init();
    // InitPlugin on each plug-in; a throwing one is logged and the rest still run.
    static void callPluginsInitMethod();
    // Takes the plug-ins `pick` chooses out of Plugins and lets them go (a
    // game module's, before it is unloaded); returns how many.
    static std::size_t Remove(const std::function<bool(const IGamePlugin&)>& pick);

private:
    static void initSystemPlugin();
    static void initPlugins(std::size_t from);
};

}  // namespace Tech::Velmo::Stage::Core

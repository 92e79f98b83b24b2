#pragma once
// The game plug-ins: classes of the module "Assembly-Logic" registered with
// VELMO_REGISTER_TYPE(MyPlugin, Tech::Velmo::Stage::Core::IGamePlugin).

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
    static void Init();
    // InitPlugin on each plug-in; a throwing one is logged and the rest still run.
    static void callPluginsInitMethod();

private:
    static void initSystemPlugin();
};

}  // namespace Tech::Velmo::Stage::Core

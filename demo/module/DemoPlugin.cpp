// A game plug-in of the demo module, found through the type registry.
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Core/IGamePlugin.h"

namespace Demo {

class DemoPlugin : public Tech::Velmo::Stage::Core::IGamePlugin {
public:
    void InitPlugin() override { Tech::Velmo::Logger::Log::Info("[demo] DemoPlugin initialised"); }
};

}  // namespace Demo

VELMO_REGISTER_TYPE(Demo::DemoPlugin, Tech::Velmo::Stage::Core::IGamePlugin)

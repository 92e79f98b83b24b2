// A game plug-in: the engine creates and initialises every plug-in of the
// module, in declaration order, when the update screen starts them.
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Core/IGamePlugin.h"

namespace @NAME@ {

class @NAME@Plugin : public Tech::Velmo::Stage::Core::IGamePlugin {
public:
    void InitPlugin() override { Tech::Velmo::Logger::Log::Info("[@NAME@] plug-in initialised"); }
};

}  // namespace @NAME@

VELMO_REGISTER_TYPE(@NAME@::@NAME@Plugin, Tech::Velmo::Stage::Core::IGamePlugin)

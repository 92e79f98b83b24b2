#pragma once
// What a game module's plug-in may do around a live reload (velmo-client
// --watch, GameClient::ReloadModule). Optional: a plug-in implements it
// besides IGamePlugin.
//
//   class MyPlugin : public IGamePlugin, public IReloadHooks {
//       void InitPlugin() override { ... }
//       void BeforeUnload() override { save(); }               // the old module, last call
//       bool AfterReload() override { showLastScreen(); return true; }  // the new one
//   };

#include <string>
#include <vector>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API IReloadHooks {
public:
    virtual ~IReloadHooks();

    // The running module is about to be taken out: keep what must survive
    // (in an archive, the preference store, a file of the data folder). Its
    // scene nodes, listeners, frame items and the rest are still there.
    virtual void BeforeUnload() {}
    // The new module's plug-ins have started. True: the module put up its
    // own screen; false: the boot's update screen is shown again.
    virtual bool AfterReload() { return false; }
    // These bundles were reloaded from changed files; assets loaded from
    // them from now on are the new ones.
    virtual void AfterBundlesReloaded(const std::vector<std::string>& /*bundles*/) {}
};

}  // namespace Tech::Velmo::Stage::Core

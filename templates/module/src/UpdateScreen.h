#pragma once
// The module's first screen. The boot sequence instantiates the "UpdateView"
// template of the "update" bundle, which names this component, and hands it
// the bundles it loaded. The screen has one button; each click is counted and
// saved, so the count survives a restart.

#include <memory>

#include "host/assets/AssetBundle.h"
#include "host/core/Component.h"
#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"
#include "velmo_stage/Persist/SaveObjs/SaveObjsArchive.h"

namespace @NAME@ {

class UpdateScreen : public Tech::Velmo::Host::Component {
public:
    UpdateScreen();

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void createButton();
    void onClick();

    Tech::Velmo::Host::AssetBundleArray bundles_;
    std::unique_ptr<Tech::Velmo::Stage::Persist::SaveObjs::SaveObjsArchive> archive_;
    std::shared_ptr<Tech::Velmo::Stage::Persist::SaveObjs::JsonSaveObj> progress_;
};

}  // namespace @NAME@

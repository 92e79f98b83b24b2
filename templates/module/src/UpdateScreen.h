#pragma once
// The module's first screen. The boot sequence instantiates the "UpdateView"
// template of the "update" bundle, which names this component, and hands it
// the bundles it loaded.

#include "host/AssetBundle.h"
#include "host/Component.h"

namespace @NAME@ {

class UpdateScreen : public Tech::Velmo::Host::Component {
public:
    UpdateScreen();

protected:
    void Start() override;
    void OnDestroy() override;

private:
    Tech::Velmo::Host::AssetBundleArray bundles_;
};

}  // namespace @NAME@

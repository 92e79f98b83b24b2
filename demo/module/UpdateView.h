#pragma once
// The demo's update screen: receives the bundles the boot sequence loaded,
// reports them, then walks through a few public operations of the framework
// and quits the client.

#include <memory>

#include "host/assets/AssetBundle.h"
#include "host/core/Component.h"
#include "velmo_stage/Audio/AudioManager.h"

class UpdateView : public Tech::Velmo::Host::Component {
public:
    UpdateView();

    const Tech::Velmo::Host::AssetBundleArray& Bundles() const { return bundles_; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void setLoadedBundles(const Tech::Velmo::Host::AssetBundleArray& bundles);
    void runDemo();
    void showAssets();

    Tech::Velmo::Host::AssetBundleArray bundles_;
    std::unique_ptr<Tech::Velmo::Stage::Audio::AudioManager> audio_;
};

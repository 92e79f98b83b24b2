#pragma once
// AssetBundleRef: a counted handle on a whole bundle, held by the bundles
// that depend on it (owner "[AB]" + their name) and by game code that wants
// to keep a bundle loaded.

#include <functional>
#include <memory>
#include <string>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets::Stores {

class AssetBundleWrapper;

class VELMO_STAGE_API AssetBundleRef {
public:
    using DisposeAction = std::function<void(AssetBundleRef&)>;

    AssetBundleRef(std::string owner, std::weak_ptr<AssetBundleWrapper> target, DisposeAction onDispose)
        : Owner(std::move(owner)), target_(std::move(target)), onDispose_(std::move(onDispose)) {}

    std::string Owner;
    std::shared_ptr<AssetBundleWrapper> Target() const { return target_.lock(); }

    // Runs the release step; a second call runs it again (it then finds
    // nothing to remove). Its exception is logged.
    void Dispose();

private:
    std::weak_ptr<AssetBundleWrapper> target_;
    DisposeAction onDispose_;
};

}  // namespace Tech::Velmo::Stage::Assets::Stores

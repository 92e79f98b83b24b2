/*
 * Holds the develop store's items, instances and path checker in the engine context, so each run
 * has its own set. The accessors return references into that state, and changes made through them
 * are seen by later calls.
 */
#include "velmo_stage/Assets/NewDevelopAssetSource.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Assets {

namespace {
struct DevelopState {
    std::map<std::string, DevelopAssetItem> items;
    std::map<std::string, std::shared_ptr<AssetInstance>> instances;
    std::function<bool(const std::string&)> ignorePathChecker;
};
}  // namespace

std::map<std::string, DevelopAssetItem>& DevelopAssetStore::items() {
    return Core::EngineContext::State<DevelopState>().items;
}

std::map<std::string, std::shared_ptr<AssetInstance>>& DevelopAssetStore::instances() {
    return Core::EngineContext::State<DevelopState>().instances;
}

std::function<bool(const std::string&)>& DevelopAssetStore::IgnorePathOfRun::Get() {
    return Core::EngineContext::State<DevelopState>().ignorePathChecker;
}

// Adds nothing here: the path is ignored and the call only logs an error.
void DevelopAssetStore::AddAssetPath(const std::string& /*path*/) { Logger::Log::Error("Create EditorAssetSource must in editor mode"); }

// The instance is still read after the erase, which may drop the store's hold on it, so the caller
// must keep it alive. AssetInstance does so while its release step runs.
void DevelopAssetStore::removeInstance(AssetInstance& inst) {
    // An instance may outlive its run's store.
    if (auto* store = Core::EngineContext::Find<DevelopState>()) store->instances.erase(inst.Name());
    if (const auto& asset = inst.Asset(); asset && !asset->IsDestroyed())
        Logger::Log::Debug("Destroy asset instance {0} ({1}@{2})", inst.Name(), asset->ClassName(), Sys::Object::IdentityHash(asset.get()));
}

}  // namespace Tech::Velmo::Stage::Assets

/*
 * Provides the shared tables of development assets and removes instances from them; adding a path
 * only logs an error.
 */
#include "velmo_stage/Assets/NewDevelopAssetSource.h"

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage::Assets {

std::map<std::string, DevelopAssetItem>& DevelopAssetStore::items() {
    // Allocated once and not freed, so the map stays usable while other statics are destroyed at
    // exit.
    static auto* all = new std::map<std::string, DevelopAssetItem>;
    return *all;
}

std::map<std::string, std::shared_ptr<AssetInstance>>& DevelopAssetStore::instances() {
    static auto* all = new std::map<std::string, std::shared_ptr<AssetInstance>>;
    return *all;
}

void DevelopAssetStore::AddAssetPath(const std::string& /*path*/) { Logger::Log::Error("Create EditorAssetSource must in editor mode"); }

void DevelopAssetStore::removeInstance(AssetInstance& inst) {
    // inst is read after this erase, so the caller must keep the instance alive itself.
    instances().erase(inst.Name());
    if (const auto& asset = inst.Asset(); asset && !asset->IsDestroyed())
        Logger::Log::Debug("Destroy asset instance {0} ({1}@{2})", inst.Name(), asset->ClassName(), Sys::Object::IdentityHash(asset.get()));
}

}  // namespace Tech::Velmo::Stage::Assets

#include "velmo_stage/Assets/NewAssetBundleSource.h"

#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

namespace Tech::Velmo::Stage::Assets {

std::shared_ptr<AssetRef> NewAssetBundleSource::Load(const std::string& name, std::string_view assetType) {
    return Stores::AssetBundleStore::Load(name, assetType);
}

// Owners name who still holds each asset: the bus's dump is read when looking for a leak.
std::string NewAssetBundleSource::Dump() { return Stores::AssetBundleStore::DumpWithOwners(); }

}  // namespace Tech::Velmo::Stage::Assets

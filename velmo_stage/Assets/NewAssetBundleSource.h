#pragma once
// The asset source of a device build: the asset bundle store.

#include "velmo_stage/Assets/IAssetSource.h"

namespace Tech::Velmo::Stage::Assets {

class NewAssetBundleSource : public IAssetSource {
public:
    std::shared_ptr<AssetRef> Load(const std::string& name, std::string_view assetType) override;
    std::string Dump() override;
};

}  // namespace Tech::Velmo::Stage::Assets

#pragma once
// The asset source of a device build: the asset bundle store.

#include "velmo_stage/Assets/IAssetSource.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API NewAssetBundleSource : public IAssetSource {
public:
    std::shared_ptr<AssetRef> Load(const std::string& name, std::string_view assetType) override;
    std::string Dump() override;
};

}  // namespace Tech::Velmo::Stage::Assets

#pragma once
// Where the asset bus loads from (the bundle source in a device build).

#include <memory>
#include <string>
#include <string_view>

#include "velmo_stage/Assets/AssetRef.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API IAssetSource {
public:
    virtual ~IAssetSource() = default;
    // The named asset of class `assetType` or one derived from it ("" = any class), or null.
    virtual std::shared_ptr<AssetRef> Load(const std::string& name, std::string_view assetType) = 0;
    // A diagnostic listing.
    virtual std::string Dump() = 0;
};

}  // namespace Tech::Velmo::Stage::Assets

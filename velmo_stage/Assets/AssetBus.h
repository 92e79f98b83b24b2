#pragma once
// AssetBus: loads assets by resource name through the installed source and
// hands out counted handles. `owner` (optional) names the holder of the
// handle for dumps and the asset report. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_stage/Assets/IAssetSource.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API AssetBus {
public:
    // Set by the game code; null until then.
    static inline std::shared_ptr<IAssetSource> Source;

    // "" as class means any class.
    static std::shared_ptr<AssetRef> LoadAsset(const std::string& name, std::string_view assetType = {}, std::string_view owner = {});
    // The text of a text asset; the handle is released before returning.
    static std::optional<std::string> LoadText(const std::string& name);
    static std::shared_ptr<AssetRef> LoadSprite(const std::string& name, std::string_view owner = {});
    // A 2-D texture for the name; a sprite is converted once (its rectangle's
    // pixels, BGRA32) and shared while any handle on the copy is alive.
    static std::shared_ptr<AssetRef> LoadTexture2DData(const std::string& name, std::string_view owner = {});
    static std::string Dump();
};

}  // namespace Tech::Velmo::Stage::Assets

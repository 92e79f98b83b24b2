#pragma once
// AssetBus: loads assets by resource name through the installed source and
// hands out counted handles. `owner` (optional) names the holder of the
// handle for dumps and the asset report. A handle taken while a game
// module's code runs is recorded against the module. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_stage/Assets/IAssetSource.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API AssetBus {
public:
    struct VELMO_STAGE_API SourceOfRun {
        static std::shared_ptr<IAssetSource>& Get();
    };
    // Set by the game code; null until then, in every run.
    static inline Core::RunField<SourceOfRun> Source{Core::runField};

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

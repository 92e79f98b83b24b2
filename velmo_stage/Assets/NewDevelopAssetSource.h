#pragma once
// The development asset source serves assets from the project's folders in
// the editor only; in this build it is inert.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velmo_stage/Assets/AssetInstance.h"
#include "velmo_stage/Assets/IAssetSource.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

struct VELMO_STAGE_API DevelopAssetItem {
    std::string AssetPath;
    std::string AssetType;
    // "[" + class + "]" + path.
    std::string ToString() const { return "[" + AssetType + "]" + AssetPath; }
};

class VELMO_STAGE_API DevelopAssetStore {
public:
    struct VELMO_STAGE_API IgnorePathOfRun { static std::function<bool(const std::string&)>& Get(); };
    static inline Core::RunField<IgnorePathOfRun> IgnorePathChecker{Core::runField};
    static std::map<std::string, DevelopAssetItem>& items();
    static std::map<std::string, std::shared_ptr<AssetInstance>>& instances();

    // Editor only: here it logs that and does nothing.
    static void AddAssetPath(const std::string& path);
    static void removeInstance(AssetInstance& inst);
};

class VELMO_STAGE_API NewDevelopAssetSource : public IAssetSource {
public:
    NewDevelopAssetSource() = default;
    explicit NewDevelopAssetSource(const std::string& path) { DevelopAssetStore::AddAssetPath(path); }
    explicit NewDevelopAssetSource(const std::vector<std::string>& /*paths*/) {}

    std::shared_ptr<AssetRef> Load(const std::string&, std::string_view) override { return nullptr; }
    std::string Dump() override { return {}; }
};

}  // namespace Tech::Velmo::Stage::Assets

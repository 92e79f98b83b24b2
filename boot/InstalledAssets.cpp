/*
 * Loads the bundle description into the store, gives the store a path finder and then publishes
 * the source. The source is set last, so a failed call leaves it unset and a later call tries
 * again.
 */
#include "boot/InstalledAssets.h"

#include <memory>
#include <optional>
#include <string>

#include "boot/FileManager.h"
#include "host/core/EngineLog.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/NewAssetBundleSource.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

using namespace Tech::Velmo;

bool InstalledAssets::Use() {
    using namespace Stage::Assets;
    if (AssetBus::Source) return true;
    auto fm = FileManager::Instance();
    const std::string desc = fm->ReadAllTextByFullPath(fm->GetBundleFullPath("bundles.json"));
    if (desc.empty()) {
        Host::EngineLog::Error("InstalledAssets: no bundle description at " + fm->GetBundleFullPath("bundles.json"));
        return false;
    }
    Stores::AssetBundleStore::InitDesc(desc);
    Stores::AssetBundleStore::AssetBundlePathFinder() = [](const std::string& name) -> std::optional<std::string> {
        // Looked up at call time instead of capturing fm, so the finder keeps no FileManager alive
        // and answers nothing when there is none.
        auto files = FileManager::Instance();
        if (!files) return std::nullopt;
        return files->GetBundleFullPath(name);
    };
    AssetBus::Source = std::make_shared<NewAssetBundleSource>();
    return true;
}

#pragma once
// Asset bundles: one zip archive per bundle with an index of its assets.
//
// The index is the archive member "velmo_bundle.json":
//   {"name": "update", "streamedScene": false,
//    "assets": [{"name": "UpdateView", "class": "SceneNodeTemplate", "path": "UpdateView.json"}],
//    "scenes": ["Main"]}
// Asset names are looked up exactly, then by archive path. Loading a bundle
// whose name is already loaded fails, as two copies of one bundle would give
// two copies of its assets. Main thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Asset.h"

namespace Tech::Velmo::Host {

struct AssetBundleEntry {
    std::string Name;
    std::string ClassName;
    std::string Path;
};

class AssetBundle {
public:
    static constexpr std::string_view IndexName = "velmo_bundle.json";

    // nullptr after logging the reason on the engine log.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& path);
    static std::shared_ptr<AssetBundle> LoadFromMemory(Bytes data);

    ~AssetBundle();
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    const std::string& Name() const;
    bool IsStreamedSceneAssetBundle() const;
    bool IsLoaded() const;
    const std::vector<AssetBundleEntry>& Entries() const;
    std::vector<std::string> GetAllAssetNames() const;
    std::vector<std::string> GetAllScenePaths() const;
    bool Contains(std::string_view name) const;

    // The asset named `name` whose class is `className` or derives from it
    // ("" = any class). The same asset object is returned while it lives.
    // nullptr when absent, unloaded or unreadable (logged).
    std::shared_ptr<Asset> LoadAsset(std::string_view name, std::string_view className = {});
    std::vector<std::shared_ptr<Asset>> LoadAllAssets(std::string_view className = {});
    // The raw bytes of an archive member.
    std::optional<Bytes> ReadEntry(std::string_view path) const;

    // Releases the archive; with `unloadAllLoadedObjects` every asset loaded
    // from it is destroyed too. A second call does nothing.
    void Unload(bool unloadAllLoadedObjects);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    // The loaded bundle of that name, or nullptr.
    static std::shared_ptr<AssetBundle> FindLoaded(std::string_view name);
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    struct Impl;
    explicit AssetBundle(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// The bundles the boot sequence hands to the update screen ("SetLoadedBundles");
// a slot is null where a bundle did not load.
using AssetBundleArray = std::vector<std::shared_ptr<AssetBundle>>;

// Builds bundle archives (tests, the demo content, velmo-tool).
class AssetBundleWriter {
public:
    explicit AssetBundleWriter(std::string name, bool streamedScene = false);
    // Adds an asset; `path` defaults to `name`. Returns *this.
    AssetBundleWriter& Add(std::string name, std::string className, Bytes data, std::string path = {});
    AssetBundleWriter& AddScene(std::string scenePath);
    // The archive; throws std::runtime_error on a libzip failure or a duplicate path.
    Bytes ToBytes() const;
    // Written through a temporary file and renamed into place.
    void WriteFile(const std::filesystem::path& path) const;

private:
    struct Item {
        AssetBundleEntry Entry;
        Bytes Data;
    };
    std::string name_;
    bool streamedScene_;
    std::vector<Item> items_;
    std::vector<std::string> scenes_;
};

// The engine's cache of downloaded bundles: a folder in the writable location.
class AssetBundleCache {
public:
    // Empty (the default) means no cache folder.
    static void SetFolder(std::filesystem::path folder);
    static const std::filesystem::path& Folder();
    // Stores a downloaded bundle under `name` (a plain file name).
    static bool Store(std::string_view name, const Bytes& data);
    static std::optional<std::filesystem::path> Find(std::string_view name);
    // Deletes every cached bundle; false (after logging) when that failed.
    static bool ClearCache();
};

}  // namespace Tech::Velmo::Host

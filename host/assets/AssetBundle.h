#pragma once
// Asset bundles: one zip archive per bundle with an index of its assets.
//
// The index is the archive member "velmo_bundle.json":
//   {"name": "update", "streamedScene": false, "deps": ["font"],
//    "assets": [{"name": "UpdateView", "class": "SceneNodeTemplate", "path": "UpdateView.json"}],
//    "scenes": ["Main"]}
// Members the index does not list (sprite sidecars, atlas textures) are read
// by the loaders of the assets that use them.
//
// What an archive claims is checked before anything is allocated: the index
// and every member against the limits below, the bundle's members together
// against the bundle limit, and each member's size against what its
// compressed bytes can hold. Members are inflated in chunks, so memory follows
// the bytes really read.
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

#include "host/assets/Asset.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API AssetBundleEntry {
    std::string Name;
    std::string ClassName;
    std::string Path;
};

// Caps on what one bundle's archive may claim (inflated sizes).
struct VELMO_HOST_API AssetBundleLimits {
    std::uint64_t MaxIndexBytes = 4ull << 20;
    std::uint64_t MaxEntryBytes = 512ull << 20;
    std::uint64_t MaxBundleBytes = 2ull << 30;
};

class VELMO_HOST_API AssetBundle {
public:
    static constexpr std::string_view IndexName = "velmo_bundle.json";

    // The limits bundles opened from now on are held to.
    static void SetLimits(const AssetBundleLimits& limits);
    static AssetBundleLimits Limits();

    // nullptr after logging the reason on the engine log.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& path);
    static std::shared_ptr<AssetBundle> LoadFromMemory(Bytes data);

    ~AssetBundle();
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    const std::string& Name() const;
    bool IsStreamedSceneAssetBundle() const;
    // Names of the bundles this one depends on, as its index lists them.
    const std::vector<std::string>& Dependencies() const;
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
    // The raw bytes of an archive member; nullopt (logged when it was there
    // but unreadable or over the limit) otherwise.
    std::optional<Bytes> ReadEntry(std::string_view path) const;

    // Opens `path` (a new build of this bundle) in place of the archive: the
    // same bundle object, so whoever holds it loads the new assets from now
    // on; assets already loaded stay with their holders. False, with the
    // reason on the engine log, when the file does not open as a bundle of
    // this name; the old archive stays then.
    bool Reload(const std::filesystem::path& path);

    // Releases the archive; with `unloadAllLoadedObjects` every asset loaded
    // from it is destroyed too. A second call does nothing.
    void Unload(bool unloadAllLoadedObjects);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    // The loaded bundle of that name, or nullptr.
    static std::shared_ptr<AssetBundle> FindLoaded(std::string_view name);

    struct Impl;
    explicit AssetBundle(std::unique_ptr<Impl> impl);

private:
    std::shared_ptr<Asset> loadMember(const std::string& path, const std::string& className, const std::string& name);

    std::unique_ptr<Impl> impl_;
};

// The bundles the boot sequence hands to the update screen ("SetLoadedBundles");
// a slot is null where a bundle did not load.
using AssetBundleArray = std::vector<std::shared_ptr<AssetBundle>>;

// Builds bundle archives (tests, the demo content, velmo-tool).
class VELMO_HOST_API AssetBundleWriter {
public:
    explicit AssetBundleWriter(std::string name, bool streamedScene = false);
    // Adds an asset; `path` defaults to `name`. Returns *this.
    AssetBundleWriter& Add(std::string name, std::string className, Bytes data, std::string path = {});
    AssetBundleWriter& AddScene(std::string scenePath);
    AssetBundleWriter& AddDependency(std::string bundleName);
    // A member that is not an asset of its own (a sprite's sidecar, an atlas texture).
    AssetBundleWriter& AddMember(std::string path, Bytes data);
    // One more asset made from a member already added (a PNG that is a texture and a sprite).
    AssetBundleWriter& AddEntry(std::string name, std::string className, std::string path);
    // The archive; throws std::runtime_error on a libzip failure or a duplicate path.
    Bytes ToBytes() const;
    // Written durably (support/DurableFile.h); throws std::runtime_error on failure.
    void WriteFile(const std::filesystem::path& path) const;

private:
    struct Item {
        AssetBundleEntry Entry;
        Bytes Data;
    };
    std::string name_;
    bool streamedScene_;
    std::vector<Item> items_;
    std::vector<std::pair<std::string, Bytes>> members_;
    std::vector<AssetBundleEntry> aliases_;
    std::vector<std::string> scenes_;
    std::vector<std::string> deps_;
};

// The engine's cache of downloaded bundles: a folder in the writable location.
class VELMO_HOST_API AssetBundleCache {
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

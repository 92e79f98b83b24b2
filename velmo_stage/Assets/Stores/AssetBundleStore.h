#pragma once
// AssetBundleStore: which bundle holds each resource, which bundles each
// bundle depends on, and where each bundle's file or in-memory data is.
// Main thread only.
//
// Bundle description (InitDesc): a JSON array of
//   {"name": "ui_common", "deps": ["fonts"], "assets": ["btn_ok", "btn_cancel"]}

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_stage/Assets/Stores/AssetBundleWrapper.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets::Stores {

class VELMO_STAGE_API AssetBundleStore {
public:
    static std::unordered_map<std::string, std::shared_ptr<AssetBundleWrapper>>& AssetBundles();
    static std::unordered_map<std::string, std::string>& ResMapping();
    static std::unordered_map<std::string, std::string>& AssetBundleFiles();
    static std::unordered_map<std::string, Host::Bytes>& AssetBundleBytes();
    static std::function<std::optional<std::string>(const std::string&)>& AssetBundlePathFinder();
    // Known bundles in the order they were first registered (dumps, reports).
    static std::vector<std::shared_ptr<AssetBundleWrapper>> Wrappers();

    static void Init(const std::map<std::string, std::vector<std::string>>& bundleInfo,
                     const std::map<std::string, std::string>& assetMap,
                     std::function<std::optional<std::string>(const std::string&)> finder);
    static void InitDesc(std::string_view text);
    static void Clear();

    // Throws std::invalid_argument when the normal name is already registered.
    static void AddAssetBundleFile(const std::string& name, const std::string& filename);
    static void AddAssetBundleBytes(const std::string& name, std::optional<Host::Bytes> data);
    static std::optional<std::string> FindAssetBundleFile(const std::string& name);
    static const Host::Bytes* FindAssetBundleBytes(const std::string& name);
    static bool HasAsset(const std::string& name);

    static std::shared_ptr<AssetBundleRef> GetAssetBundleRef(const std::string& owner, const std::string& assetBundleName);
    static std::shared_ptr<AssetRef> Load(const std::string& name, std::string_view assetType);
    static std::string Dump();
    // Dump with the owner of every asset handle under its instance (the asset source's dump).
    static std::string DumpWithOwners();

    // Lower case, without a trailing ".assetbundle".
    static std::string normalAssetBundleName(std::string_view name);

private:
    static void put(const std::string& name, std::shared_ptr<AssetBundleWrapper> wrapper);
};

}  // namespace Tech::Velmo::Stage::Assets::Stores

#pragma once
// AssetBundleWrapper: the state of one known bundle. It loads the bundle
// (after its dependencies) when an asset or handle is first asked for, keeps
// one counted instance per loaded asset, and unloads the bundle at the first
// poll more than ten seconds of real time after it became idle (no asset
// handles, no bundle handles); any use in between cancels that.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/assets/AssetBundle.h"
#include "velmo_stage/Assets/AssetInstance.h"
#include "velmo_stage/Assets/Stores/AssetBundleRef.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Assets::Stores {

class VELMO_STAGE_API AssetBundleWrapper : public Frames::IOnFrame,
                                           public std::enable_shared_from_this<AssetBundleWrapper> {
public:
    // Seconds of real time an idle bundle stays loaded.
    static constexpr double UnloadDelay = 10;

    using Provider = std::function<std::shared_ptr<Host::AssetBundle>(const std::string&)>;
    using Unloader = std::function<void(const std::string&, bool)>;
    struct VELMO_STAGE_API ProviderOfRun { static Provider& Get(); };
    struct VELMO_STAGE_API UnloaderOfRun { static Unloader& Get(); };
    // When set, loads the bundle instead of its file (for the run).
    static inline Core::RunField<ProviderOfRun> AssetBundleProvider{Core::runField};
    // When set, replaces the engine's unload (bundle name, unload-all flag) (for the run).
    static inline Core::RunField<UnloaderOfRun> AssetBundleUnloader{Core::runField};

    AssetBundleWrapper(std::string name, std::vector<std::string> deps);

    const std::string Name;
    const std::shared_ptr<Host::AssetBundle>& AssetBundle() const { return assetBundle_; }
    const std::vector<std::string>& Deps() const { return deps_; }
    bool IsUnloadPending() const { return unloadPending_; }
    double ZeroRefTime() const { return zeroRefTime_; }
    const std::unordered_map<std::string, std::shared_ptr<AssetInstance>>& Instances() const { return instances_; }
    const std::vector<std::shared_ptr<AssetBundleRef>>& Refs() const { return refs_; }
    const std::vector<std::shared_ptr<AssetBundleRef>>& DepRefs() const { return depRefs_; }

    // Loads the bundle, then a new handle (made even when the load failed).
    std::shared_ptr<AssetBundleRef> GetRef(std::string owner);
    std::shared_ptr<AssetRef> GetAsset(const std::string& name, std::string_view assetType);
    void ForceUnload();
    // Appends the dump lines (nothing while not loaded).
    void Dump(std::string& sb) const;
    // The same, with a line "\t\t<- owner" under each asset instance per handle.
    void DumpWithOwners(std::string& sb) const;
    float OnFrame() override;

private:
    void dump(std::string& sb, bool owners) const;
    bool canUnload() const { return instances_.empty() && refs_.empty(); }
    void load();
    void unload();
    void checkUnload();
    void onRemoveAsset(AssetInstance& inst);
    void onRemoveRef(AssetBundleRef& r);
    static double now();

    std::shared_ptr<Host::AssetBundle> assetBundle_;
    std::unordered_map<std::string, std::shared_ptr<AssetInstance>> instances_;
    std::vector<std::shared_ptr<AssetBundleRef>> refs_;
    std::vector<std::shared_ptr<AssetBundleRef>> depRefs_;
    // When the bundle last became idle; meaningful only while an unload is pending.
    double zeroRefTime_ = 0;
    bool unloadPending_ = false;
    std::vector<std::string> deps_;
    bool isLoading_ = false;
};

}  // namespace Tech::Velmo::Stage::Assets::Stores

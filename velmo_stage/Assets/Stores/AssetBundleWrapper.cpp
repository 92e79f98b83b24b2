/*
 * Loads a bundle on first use, tracks who uses it and unloads it when nobody does. GetRef and
 * GetAsset both go through load, which first takes handles on the dependencies through
 * AssetBundleStore. Releases come back through onRemoveRef and onRemoveAsset, and both end in
 * checkUnload, which unloads at once or leaves the wait to OnFrame. Unloading releases the
 * dependency handles, so the same steps then run in the wrappers below.
 */
#include "velmo_stage/Assets/Stores/AssetBundleWrapper.h"

#include <algorithm>

#include "host/core/Application.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Assets/Stores/SceneReference.h"
#include "velmo_stage/Frames/FrameBus.h"

namespace Tech::Velmo::Stage::Assets::Stores {

namespace {
struct Hooks {
    AssetBundleWrapper::Provider provider;
    AssetBundleWrapper::Unloader unloader;
};
}  // namespace

AssetBundleWrapper::Provider& AssetBundleWrapper::ProviderOfRun::Get() {
    return Core::EngineContext::State<Hooks>().provider;
}
AssetBundleWrapper::Unloader& AssetBundleWrapper::UnloaderOfRun::Get() {
    return Core::EngineContext::State<Hooks>().unloader;
}

using ::Tech::Velmo::Logger::Log;

// Loads nothing yet. The wrapper must be owned by a shared_ptr, because the release callbacks and
// checkUnload rely on weak_from_this and shared_from_this.
AssetBundleWrapper::AssetBundleWrapper(std::string name, std::vector<std::string> deps) : Name(std::move(name)), deps_(std::move(deps)) {}

double AssetBundleWrapper::now() { return Host::Time::RealtimeSinceStartup(); }

std::shared_ptr<AssetBundleRef> AssetBundleWrapper::GetRef(std::string owner) {
    load();
    // The callback holds the wrapper weakly, since refs_ owns the handle and a strong capture
    // would form a cycle. Dropping the returned pointer releases nothing; only Dispose takes the
    // handle out of refs_.
    auto r = std::make_shared<AssetBundleRef>(std::move(owner), weak_from_this(), [weak = weak_from_this()](AssetBundleRef& ref) {
        if (auto w = weak.lock()) w->onRemoveRef(ref);
    });
    refs_.push_back(r);
    return r;
}

// isLoading_ ends dependency cycles: if A needs B and B needs A, the inner call on A returns at
// once and B gets its handle on a bundle still loading. In-memory data is used only when no file
// path is found. A failed load gives the dependency handles back, and the next request tries
// again.
void AssetBundleWrapper::load() {
    if (assetBundle_ || isLoading_) return;
    isLoading_ = true;
    for (const auto& dep : deps_)
        if (auto r = AssetBundleStore::GetAssetBundleRef("[AB]" + Name, dep)) depRefs_.push_back(std::move(r));
    auto path = AssetBundleStore::FindAssetBundleFile(Name);
    if (!path) {
        if (const Host::Bytes* data = AssetBundleStore::FindAssetBundleBytes(Name)) assetBundle_ = Host::AssetBundle::LoadFromMemory(*data);
    } else {
        Log::Debug("Load AssetBundle " + Name + " from " + *path);
        const auto& provider = ProviderOfRun::Get();
        assetBundle_ = provider ? provider(Name) : Host::AssetBundle::LoadFromFile(*path);
    }
    if (!assetBundle_) {
        Log::Error("Load AssetBundle fail : " + path.value_or(""));
        unload();
    }
    isLoading_ = false;
}

std::shared_ptr<AssetRef> AssetBundleWrapper::GetAsset(const std::string& name, std::string_view assetType) {
    if (name.empty()) {
        Log::Error("Asset name is empty");
        return nullptr;
    }
    const std::string_view cls = assetType.empty() ? Host::AssetClasses::Object : assetType;
    load();
    if (!assetBundle_) return nullptr;
    if (auto it = instances_.find(name); it != instances_.end()) {
        AssetInstance& live = *it->second;
        if (live.Asset() && !live.Asset()->IsDestroyed()) {
            if (Host::AssetClasses::IsA(live.Asset()->ClassName(), cls)) return live.NewRef();
            Log::Warn("Cannot convert {0} from {1} to expected type {2}", name, live.Asset()->ClassName(), cls);
            return nullptr;
        }
        // This copy keeps the instance alive if Dispose leads to onRemoveAsset, which erases the
        // map's own pointer.
        auto inst = it->second;
        inst->Dispose();
        if (auto again = instances_.find(name); again != instances_.end() && again->second == inst) instances_.erase(again);
    }
    std::shared_ptr<Host::Asset> asset;
    if (assetBundle_->IsStreamedSceneAssetBundle()) {
        asset = std::make_shared<SceneReference>(name);
    } else {
        asset = assetBundle_->LoadAsset(name, cls == Host::AssetClasses::Object ? std::string_view{} : cls);
        if (!asset) {
            Log::Warn("Cannot find Asset : {0} in AssetBundle:{1} with {2}", name, Name, cls);
            return nullptr;
        }
    }
    auto inst = AssetInstance::Make(name, std::move(asset), [weak = weak_from_this()](AssetInstance& i) {
        if (auto w = weak.lock()) w->onRemoveAsset(i);
    });
    instances_[name] = inst;
    return inst->NewRef();
}

void AssetBundleWrapper::onRemoveAsset(AssetInstance& inst) {
    if (const auto& asset = inst.Asset(); asset && !asset->IsDestroyed()) {
        try {
            if (asset->ClassName() == SceneReference::AssetClassName) asset->Destroy();
            else if (asset->ClassName() != Host::AssetClasses::SceneNodeTemplate) asset->Unload();
        } catch (...) {
            auto ex = std::current_exception();
            Log::Error("Unload Asset:" + inst.Name() + " error : " + Sys::SafeCall::ErrorMessage(ex), ex);
        }
    }
    // Must come before checkUnload, which sees the bundle as idle only once instances_ is empty.
    if (auto it = instances_.find(inst.Name()); it != instances_.end() && it->second.get() == &inst) instances_.erase(it);
    checkUnload();
}

void AssetBundleWrapper::onRemoveRef(AssetBundleRef& r) {
    auto it = std::find_if(refs_.begin(), refs_.end(), [&](const auto& p) { return p.get() == &r; });
    if (it != refs_.end()) {
        // refs_ may hold the last pointer to the handle whose Dispose is still running, so it is
        // kept until this block ends.
        auto keep = *it;
        refs_.erase(it);
    }
    checkUnload();
}

// A streamed-scene bundle goes at once, any other waits. Each release that leaves the bundle idle
// restarts the wait: idle at 100, used again and released at 108, it stays until after 118.
void AssetBundleWrapper::checkUnload() {
    if (!canUnload()) return;
    if (assetBundle_ && assetBundle_->IsStreamedSceneAssetBundle()) {
        unload();
        return;
    }
    // Pending is its own mark: a bundle may become idle at real time 0.
    zeroRefTime_ = now();
    unloadPending_ = true;
    Frames::FrameBus::Add(shared_from_this(), false);
}

float AssetBundleWrapper::OnFrame() {
    if (!unloadPending_) return -1;
    if (!canUnload()) {
        unloadPending_ = false;
        zeroRefTime_ = 0;
        return -1;
    }
    // The comparison is strict: idle since 100, a poll at 110 keeps the bundle and one at 110.5
    // unloads it.
    if (zeroRefTime_ < now() - UnloadDelay) {
        unloadPending_ = false;
        unload();
        return -1;
    }
    return 1;
}

void AssetBundleWrapper::unload() {
    // The list is emptied before any Dispose, because a release can lead back here through a
    // dependency cycle and must not find the same handles again.
    auto deps = std::move(depRefs_);
    depRefs_.clear();
    for (auto& r : deps) r->Dispose();
    if (!assetBundle_) return;
    Log::Debug("Unload AssetBundle : " + Name);
    // From here the wrapper counts as not loaded, while the local pointer keeps the bundle alive
    // for the unload call.
    auto bundle = std::move(assetBundle_);
    assetBundle_ = nullptr;
    // A handle may outlive its run: then the engine's unload it is.
    auto* hooks = Core::EngineContext::Find<Hooks>();
    if (hooks && hooks->unloader) hooks->unloader(Name, true);
    else bundle->Unload(true);
}

void AssetBundleWrapper::ForceUnload() {
    unload();
    // Cleared after unload, whose releases can reach checkUnload through a cycle and set the mark
    // again.
    unloadPending_ = false;
    Frames::FrameBus::Remove(this);
}

void AssetBundleWrapper::Dump(std::string& sb) const { dump(sb, false); }

void AssetBundleWrapper::DumpWithOwners(std::string& sb) const { dump(sb, true); }

void AssetBundleWrapper::dump(std::string& sb, bool owners) const {
    if (!assetBundle_) return;
    sb += Name + ":\n";
    for (const auto& r : refs_) sb += "\t" + r->Owner + "\n";
    // Sorted by name because the order of an unordered_map is unspecified and would make dumps
    // hard to compare.
    std::vector<const AssetInstance*> sorted;
    for (const auto& [name, inst] : instances_) sorted.push_back(inst.get());
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->Name() < b->Name(); });
    for (const auto* inst : sorted) {
        sb += fmt::format("\t{0} ({1})\n", inst->Name(), inst->RefCount());
        if (!owners) continue;
        for (const auto& r : inst->Refs()) sb += "\t\t<- " + (r->Owner().empty() ? std::string("(no owner)") : r->Owner()) + "\n";
    }
}

}  // namespace Tech::Velmo::Stage::Assets::Stores

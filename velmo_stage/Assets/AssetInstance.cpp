/*
 * Tracks the handles given out for one asset and runs the store's release step when the last is
 * removed. NewRef records a handle whose own release step leads back to DelRef. DelRef and Dispose
 * share isDisposed_, so the release step runs at most once whichever comes first.
 */
#include "velmo_stage/Assets/AssetInstance.h"

#include <algorithm>

namespace Tech::Velmo::Stage::Assets {

AssetInstance::AssetInstance(std::string name, std::shared_ptr<Host::Asset> obj, DisposeAction onDispose)
    : name_(std::move(name)), asset_(std::move(obj)), onDispose_(std::move(onDispose)) {}

// Returns copies ordered by serial, so a caller may dispose handles while walking the list.
std::vector<std::shared_ptr<AssetRef>> AssetInstance::Refs() const {
    std::vector<const Entry*> sorted;
    for (const auto& [key, e] : refs_) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->Serial < b->Serial; });
    std::vector<std::shared_ptr<AssetRef>> out;
    for (const Entry* e : sorted) out.push_back(e->Ref);
    return out;
}

// The record holds the handle strongly, so a caller that merely drops its pointer releases
// nothing; it must call Dispose.
std::shared_ptr<AssetRef> AssetInstance::NewRef(std::string owner) {
    // The handle reaches back weakly: the instance owns its handles, not the reverse.
    auto r = std::make_shared<AssetRef>(
        name_, asset_,
        [weak = weak_from_this()](AssetRef& ref) {
            if (auto inst = weak.lock()) inst->DelRef(&ref);
        },
        std::move(owner));
    refs_.emplace(r.get(), Entry{serial_++, r});
    return r;
}

void AssetInstance::DelRef(AssetRef* r) {
    if (!r) return;
    auto it = refs_.find(r);
    // An unknown or already removed handle is ignored.
    if (it == refs_.end()) return;
    // The store's release step may drop the store's hold on this instance.
    auto self = weak_from_this().lock();
    // Keeps the handle alive until this call ends, as the record may have been its last owner.
    auto keep = std::move(it->second.Ref);
    refs_.erase(it);
    if (refs_.empty() && !isDisposed_) {
        isDisposed_ = true;
        if (onDispose_) onDispose_(*this);
    }
}

void AssetInstance::Dispose() {
    if (isDisposed_) return;
    isDisposed_ = true;
    auto self = weak_from_this().lock();
    if (onDispose_) onDispose_(*this);
}

}  // namespace Tech::Velmo::Stage::Assets

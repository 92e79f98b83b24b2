/*
 * Keeps one loaded asset together with its live handles and decides when the asset is released.
 * NewRef adds a handle at the end of the list, and AssetRef::Dispose comes back through DelRef to
 * take it out. Removing the last handle, or calling Dispose directly, runs the release step once.
 */
#include "velmo_stage/Assets/AssetInstance.h"

#include <algorithm>

namespace Tech::Velmo::Stage::Assets {

AssetInstance::AssetInstance(std::string name, std::shared_ptr<Host::Asset> obj, DisposeAction onDispose)
    : name_(std::make_shared<const std::string>(std::move(name))), asset_(std::move(obj)), onDispose_(std::move(onDispose)) {}

AssetInstance::~AssetInstance() {
    // Handles still out outlive their instance (a store that was cleared): they no longer reach back.
    for (auto& r : refs_) r->instance_ = nullptr;
}

std::vector<std::shared_ptr<AssetRef>> AssetInstance::Refs() const {
    auto out = refs_;
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->serial_ < b->serial_; });
    return out;
}

std::shared_ptr<AssetRef> AssetInstance::NewRef(std::string owner) {
    return NewRef(owner.empty() ? nullptr : std::make_shared<const std::string>(std::move(owner)));
}

std::shared_ptr<AssetRef> AssetInstance::NewRef(AssetRef::SharedText owner) {
    auto r = std::make_shared<AssetRef>(name_, asset_, this, std::move(owner));
    r->slot_ = refs_.size();
    r->serial_ = serial_++;
    refs_.push_back(r);
    return r;
}

void AssetInstance::DelRef(AssetRef* r) {
    // The slot must hold this very handle, so a null, foreign or already removed one is ignored.
    if (!r || r->slot_ >= refs_.size() || refs_[r->slot_].get() != r) return;
    // Keeps the handle alive while its fields are still used, as the list may be its last owner.
    auto keep = std::move(refs_[r->slot_]);
    r->instance_ = nullptr;
    // Releasing slot 0 of three moves the handle of slot 2 into slot 0 and renumbers it, so the
    // list order is not the age order; Refs sorts by serial_ for that.
    if (r->slot_ + 1 != refs_.size()) {
        refs_[r->slot_] = std::move(refs_.back());
        refs_[r->slot_]->slot_ = r->slot_;
    }
    refs_.pop_back();
    if (refs_.empty() && !isDisposed_) {
        isDisposed_ = true;
        // The store's release step may drop the store's hold on this instance.
        auto self = weak_from_this().lock();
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

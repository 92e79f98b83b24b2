/*
 * Moves handles in and out of a single slot, disposing the one that leaves.
 */
#include "velmo_stage/Assets/AssetRefHandler.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/AssetBus.h"

namespace Tech::Velmo::Stage::Assets {

const std::shared_ptr<AssetRef>& AssetRefHandler::Set(std::shared_ptr<AssetRef> target) {
    // Setting the handle already held keeps it.
    if (target == target_) return target_;
    // Without the check above, setting the same handle again would dispose it and then store it.
    disposeTarget();
    target_ = std::move(target);
    return target_;
}

const std::shared_ptr<AssetRef>& AssetRefHandler::Load(const std::string& name, std::string_view assetType) {
    // Loads before releasing, so an asset shared by the old and new handle does not lose its last
    // handle in between.
    auto loaded = AssetBus::LoadAsset(name, assetType, owner_);
    disposeTarget();
    target_ = std::move(loaded);
    return target_;
}

std::shared_ptr<AssetRef> AssetRefHandler::Get() const {
    if (target_ && target_->Asset()) return target_;
    Logger::Log::Error("Trying to get an empty asset");
    return nullptr;
}

void AssetRefHandler::disposeTarget() {
    // The slot is emptied first, so code run by the release step does not find the outgoing handle
    // in it.
    auto old = std::move(target_);
    target_ = nullptr;
    if (old) old->Dispose();
}

}  // namespace Tech::Velmo::Stage::Assets

#pragma once
// AssetRefHandler: a slot that owns at most one handle. Whatever replaces or
// clears the target releases the handle that was there.

#include <memory>
#include <string>
#include <string_view>

#include "velmo_stage/Assets/AssetRef.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API AssetRefHandler {
public:
    AssetRefHandler() = default;
    // Handles loaded through Load name `owner` as their holder.
    explicit AssetRefHandler(std::string owner) : owner_(std::move(owner)) {}
    ~AssetRefHandler() { Dispose(); }
    AssetRefHandler(const AssetRefHandler&) = delete;
    AssetRefHandler& operator=(const AssetRefHandler&) = delete;

    const std::shared_ptr<AssetRef>& Target() const { return target_; }
    // Releases the current target, then holds `target`.
    const std::shared_ptr<AssetRef>& Set(std::shared_ptr<AssetRef> target);
    // AssetBus::LoadAsset, then holds the result (even null), releasing the old target.
    const std::shared_ptr<AssetRef>& Load(const std::string& name, std::string_view assetType = {});
    // The target when its asset is there; else null after logging.
    std::shared_ptr<AssetRef> Get() const;
    std::shared_ptr<Host::Asset> Asset() const { return target_ ? target_->Asset() : nullptr; }
    bool IsEmpty() const { return !target_; }
    void Dispose() { disposeTarget(); }

    const std::string& Owner() const { return owner_; }
    void SetOwner(std::string owner) { owner_ = std::move(owner); }

private:
    void disposeTarget();

    std::shared_ptr<AssetRef> target_;
    std::string owner_;
};

}  // namespace Tech::Velmo::Stage::Assets

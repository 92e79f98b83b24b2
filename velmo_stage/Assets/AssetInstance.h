#pragma once
// AssetInstance: one loaded asset as a store keeps it, with its live handles.
// When the last handle is released the instance is released once and the
// store's release step runs. Always owned by std::shared_ptr (Make).

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmo_stage/Assets/AssetRef.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API AssetInstance : public Sys::Object, public std::enable_shared_from_this<AssetInstance> {
public:
    using DisposeAction = std::function<void(AssetInstance&)>;

    AssetInstance(std::string name, std::shared_ptr<Host::Asset> obj, DisposeAction onDispose);
    ~AssetInstance() override;
    AssetInstance(const AssetInstance&) = delete;
    AssetInstance& operator=(const AssetInstance&) = delete;
    static std::shared_ptr<AssetInstance> Make(std::string name, std::shared_ptr<Host::Asset> obj, DisposeAction onDispose) {
        return std::make_shared<AssetInstance>(std::move(name), std::move(obj), std::move(onDispose));
    }

    const std::string& Name() const { return *name_; }
    const std::shared_ptr<Host::Asset>& Asset() const { return asset_; }
    bool IsDisposed() const { return isDisposed_; }
    int RefCount() const { return static_cast<int>(refs_.size()); }
    // The live handles, oldest first.
    std::vector<std::shared_ptr<AssetRef>> Refs() const;

    // A new handle, recorded until it is disposed.
    std::shared_ptr<AssetRef> NewRef(std::string owner = {});
    // The same with an owner text shared with other handles (null: none).
    std::shared_ptr<AssetRef> NewRef(AssetRef::SharedText owner);
    // Forgets the handle; the last one gone releases the instance.
    void DelRef(AssetRef* r);
    // Once only; handles still out are left as they are.
    void Dispose();

private:
    AssetRef::SharedText name_;  // shared with every handle
    std::shared_ptr<Host::Asset> asset_;
    DisposeAction onDispose_;
    bool isDisposed_ = false;
    std::uint64_t serial_ = 0;
    // Each handle knows its slot here, so release is a swap with the last one.
    std::vector<std::shared_ptr<AssetRef>> refs_;
};

}  // namespace Tech::Velmo::Stage::Assets

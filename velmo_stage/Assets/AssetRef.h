#pragma once
// AssetRef: one counted handle on a loaded asset. The asset stays loaded
// while any handle on it is alive (not disposed); Dispose releases this one.
// A handle may name its owner (who took it), which dumps and the asset
// report show, so a leaked handle can be traced to whoever forgot it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/assets/Asset.h"
#include "host/audio/AudioClip.h"
#include "host/scene/SceneNodeTemplate.h"
#include "host/render/Sprite.h"
#include "host/render/Texture2D.h"
#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class AssetInstance;

class VELMO_STAGE_API AssetRef : public Sys::Object, public std::enable_shared_from_this<AssetRef> {
public:
    using DisposeAction = std::function<void(AssetRef&)>;

    // Name and owner texts are shared, never copied per handle: every handle
    // of one asset points at its instance's name.
    using SharedText = std::shared_ptr<const std::string>;

    AssetRef(std::string resName, std::shared_ptr<Host::Asset> asset, DisposeAction onDispose, std::string owner = {});
    // A handle of an instance: its release step is the instance's DelRef.
    AssetRef(std::string resName, std::shared_ptr<Host::Asset> asset, AssetInstance* instance, std::string owner);
    AssetRef(SharedText resName, std::shared_ptr<Host::Asset> asset, AssetInstance* instance, SharedText owner);

    const std::string& ResName() const { return resName_ ? *resName_ : empty(); }
    // Left in place after disposal; the typed views refuse a disposed handle.
    const std::shared_ptr<Host::Asset>& Asset() const { return asset_; }
    bool IsDisposed() const { return isDisposed_; }
    const std::string& Owner() const { return owner_ ? *owner_ : empty(); }
    void SetOwner(std::string owner);
    void SetOwner(SharedText owner) { owner_ = std::move(owner); }

    // Once only; an exception of the release step is logged.
    void Dispose();
    // Dispose() after `time` seconds of game time, then `callback`.
    void DelayDispose(float time, std::function<void()> callback = nullptr);

    // The asset as a T of class `className` (or derived), else null after
    // logging why (a disposed handle or null asset: "from null").
    template <class T>
    std::shared_ptr<T> AsType(std::string_view className) const {
        if (!checkCast(className)) return nullptr;
        return std::dynamic_pointer_cast<T>(asset_);
    }
    template <class T>
    std::shared_ptr<T> AsType() const {
        return AsType<T>(T::AssetClassName);
    }

    std::shared_ptr<Host::SceneNodeTemplate> AsSceneNode() const {
        return AsType<Host::SceneNodeTemplate>(Host::AssetClasses::SceneNodeTemplate);
    }
    std::shared_ptr<Host::Sprite> AsSprite() const { return AsType<Host::Sprite>(); }
    std::shared_ptr<Host::SpriteAtlas> AsSpriteAtlas() const { return AsType<Host::SpriteAtlas>(); }
    std::shared_ptr<Host::Asset> AsFont() const { return AsType<Host::Asset>(Host::AssetClasses::Font); }
    std::shared_ptr<Host::AudioClip> AsAudioClip() const { return AsType<Host::AudioClip>(); }
    std::shared_ptr<Host::Asset> AsMaterial() const { return AsType<Host::Asset>(Host::AssetClasses::Material); }

    std::string ToString() const override;

private:
    friend class AssetInstance;
    bool checkCast(std::string_view className) const;
    static const std::string& empty();

    SharedText resName_;
    std::shared_ptr<Host::Asset> asset_;
    DisposeAction onDispose_;
    // The instance that made this handle; it holds every handle not yet
    // disposed and clears this when it goes first.
    AssetInstance* instance_ = nullptr;
    // Where the instance keeps this handle, and when it was made (for listings).
    std::size_t slot_ = 0;
    std::uint64_t serial_ = 0;
    SharedText owner_;  // null: no owner
    bool isDisposed_ = false;
};

}  // namespace Tech::Velmo::Stage::Assets

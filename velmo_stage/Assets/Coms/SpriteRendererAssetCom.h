#pragma once
// SpriteRendererAssetCom: a scene-node component that shows one sprite asset
// on the node's sprite renderer and releases its handle when the sprite is
// replaced or the node is destroyed.

#include <memory>

#include "host/core/Component.h"
#include "host/render/SpriteRenderer.h"
#include "velmo_stage/Assets/AssetRefHandler.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets::Coms {

class VELMO_STAGE_API SpriteRendererAssetCom : public Host::Component {
public:
    // The node's renderer, added when it has none.
    std::shared_ptr<Host::SpriteRenderer> SpriteRenderer();
    void SetSpriteRenderer(std::shared_ptr<Host::SpriteRenderer> renderer) { _spriteRenderer = std::move(renderer); }

    const std::shared_ptr<AssetRef>& Asset() const { return assetHandler.Target(); }
    // Releases the held handle, holds `asset` and shows its sprite (none for null).
    void SetAsset(std::shared_ptr<AssetRef> asset);

protected:
    void Awake() override { SpriteRenderer(); }
    void OnDestroy() override { assetHandler.Dispose(); }

private:
    std::shared_ptr<Host::SpriteRenderer> _spriteRenderer;
    AssetRefHandler assetHandler;
};

}  // namespace Tech::Velmo::Stage::Assets::Coms

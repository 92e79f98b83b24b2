/*
 * Ties one asset handle to the sprite renderer of its node. SetAsset puts the handle in the
 * handler, which releases the previous one, then finds or adds the renderer and gives it the new
 * sprite.
 */
#include "velmo_stage/Assets/Coms/SpriteRendererAssetCom.h"

#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Stage::Assets::Coms::SpriteRendererAssetCom)

namespace Tech::Velmo::Stage::Assets::Coms {

std::shared_ptr<Host::SpriteRenderer> SpriteRendererAssetCom::SpriteRenderer() {
    // A cached renderer may have been destroyed since, so it is checked on each call and looked up
    // again.
    if (_spriteRenderer && !_spriteRenderer->IsDestroyed()) return _spriteRenderer;
    Host::SceneNode* node = Node();
    if (!node || node->IsDestroyed()) return nullptr;
    _spriteRenderer = node->GetComponent<Host::SpriteRenderer>();
    if (!_spriteRenderer) _spriteRenderer = node->AddComponent<Host::SpriteRenderer>();
    return _spriteRenderer;
}

void SpriteRendererAssetCom::SetAsset(std::shared_ptr<AssetRef> asset) {
    if (asset && asset->Owner().empty() && Node()) asset->SetOwner("[SpriteRendererAssetCom]" + Node()->Name());
    // Noted before the move, which leaves `asset` empty. A null asset then clears the sprite
    // without calling Get(), which would log.
    const bool show = asset != nullptr;
    assetHandler.Set(std::move(asset));
    auto renderer = SpriteRenderer();
    if (!renderer) return;
    std::shared_ptr<Host::Sprite> sprite;
    if (show)
        if (auto held = assetHandler.Get()) sprite = held->AsSprite();
    renderer->SetSprite(std::move(sprite));
}

}  // namespace Tech::Velmo::Stage::Assets::Coms

#pragma once
// Sprites: a rectangle of a texture with a pivot, and atlases of named
// sprites that share one texture.
//
// In a bundle a sprite entry is a PNG or JPEG member. It covers the whole
// image unless a sidecar member beside it (same path, extension replaced by
// ".sprite.json") gives the rectangle and pivot:
//   {"rect": [x, y, width, height], "pivot": [0.5, 0.5], "pixelsPerUnit": 100}
// A sprite atlas entry is a JSON member naming a texture member of the bundle:
//   {"texture": "atlas.png", "pixelsPerUnit": 100,
//    "sprites": [{"name": "coin", "rect": [0, 0, 16, 16], "pivot": [0.5, 0.5]}]}
// Rectangles are in texture pixels with y = 0 at the top row (as Texture2D);
// pivots are fractions of the rectangle, (0, 0) its top-left corner.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/Asset.h"
#include "host/Export.h"
#include "host/core/Rect.h"
#include "host/render/Texture2D.h"
#include "host/core/Vector2.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Sprite : public Asset {
public:
    static constexpr std::string_view AssetClassName = "Sprite";
    static constexpr float DefaultPixelsPerUnit = 100;
    // Most sprites one atlas may name.
    static constexpr std::size_t MaxAtlasSprites = 65536;

    // Throws std::invalid_argument for a null texture, a rectangle that is
    // empty or leaves the texture, or a pixels-per-unit that is not positive.
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
           float pixelsPerUnit = DefaultPixelsPerUnit);
    // A sprite covering the whole texture.
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture2D> texture, Vector2 pivot = {0.5f, 0.5f},
                                          float pixelsPerUnit = DefaultPixelsPerUnit);
    // The bundle loader: `data` is the image; see the file comment for the sidecar.
    static std::shared_ptr<Sprite> Load(const std::string& name, Bytes data, const AssetClasses::LoadContext* context);
    // "img/hero.png" -> "img/hero.sprite.json".
    static std::string SidecarPath(std::string_view imagePath);

    const std::shared_ptr<Texture2D>& Texture() const { return texture_; }
    // The sprite's rectangle in its texture (no packing: also its texture rectangle).
    const Rect& GetRect() const { return rect_; }
    const Rect& TextureRect() const { return rect_; }
    // The pivot as a fraction of the rectangle, and in pixels from its top-left corner.
    const Vector2& NormalizedPivot() const { return pivot_; }
    Vector2 Pivot() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
    float PixelsPerUnit() const { return pixelsPerUnit_; }

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_;
    float pixelsPerUnit_;
};

class VELMO_HOST_API SpriteAtlas : public Asset {
public:
    static constexpr std::string_view AssetClassName = "SpriteAtlas";

    SpriteAtlas(std::string name, std::shared_ptr<Texture2D> texture, std::vector<std::shared_ptr<Sprite>> sprites);
    // Parses the description and builds its sprites on `texture`; throws
    // std::runtime_error (or std::invalid_argument) with the reason.
    static std::shared_ptr<SpriteAtlas> Parse(const std::string& name, std::string_view json, std::shared_ptr<Texture2D> texture);
    // The bundle loader: the texture comes from the member the JSON names.
    static std::shared_ptr<SpriteAtlas> Load(const std::string& name, Bytes data, const AssetClasses::LoadContext* context);

    const std::shared_ptr<Texture2D>& Texture() const { return texture_; }
    std::size_t SpriteCount() const { return sprites_.size(); }
    // Null when the atlas has no sprite of that name.
    std::shared_ptr<Sprite> GetSprite(std::string_view spriteName) const;
    const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return sprites_; }

protected:
    void OnDestroy() override;

private:
    std::shared_ptr<Texture2D> texture_;
    std::vector<std::shared_ptr<Sprite>> sprites_;
};

}  // namespace Tech::Velmo::Host

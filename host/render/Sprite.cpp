/*
 * Builds sprites and atlases from image and JSON members, throwing before an asset is handed out
 * when a description is malformed. The loaders check the shape of the JSON, while rectangle, pivot
 * and scale values are judged in the Sprite constructor that every route ends in. Bundle loads
 * fetch the texture through the load context, and the resulting sprites share it by pointer. An
 * atlas load first reads the texture's path from the JSON, then hands the same text and the
 * texture to Parse.
 */
#include "host/render/Sprite.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include "host/assets/AssetJson.h"

namespace Tech::Velmo::Host {

namespace {

// Checks only the element count; a string element makes get<float> throw the JSON library's own
// exception, and ranges are left to the Sprite constructor.
Rect readRect(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 4) throw std::runtime_error("\"rect\" must be an array [x, y, width, height]");
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

Vector2 readPivot(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 2) throw std::runtime_error("\"pivot\" must be an array [x, y]");
    return {j[0].get<float>(), j[1].get<float>()};
}

// The cast gives null both for a null asset and for one of another class, so a single test covers
// those cases and a destroyed texture.
std::shared_ptr<Texture2D> textureOf(const std::shared_ptr<Asset>& asset, std::string_view path) {
    auto tex = std::dynamic_pointer_cast<Texture2D>(asset);
    if (!tex || tex->IsDestroyed()) throw std::runtime_error("no texture in member " + std::string(path));
    return tex;
}

}  // namespace

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit)
    : Asset(std::move(name), std::string(AssetClassName), {}), texture_(std::move(texture)), rect_(rect), pivot_(pivot),
      pixelsPerUnit_(pixelsPerUnit) {
    // Tests the member, since the parameter has been moved from, and must precede the Width() and
    // Height() calls below.
    if (!texture_) throw std::invalid_argument("a sprite needs a texture");
    // NaN makes every comparison false, so it would pass the range test below without this check.
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
    // Touching the far edge is allowed: in a 64 pixel wide texture x = 48 with width 16 ends at 64
    // and passes, while x = 49 ends at 65 and throws.
    if (!finite || rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        rect.x + rect.width > static_cast<float>(texture_->Width()) || rect.y + rect.height > static_cast<float>(texture_->Height()))
        throw std::invalid_argument("sprite " + Name() + ": rectangle (" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
                                    std::to_string(rect.width) + ", " + std::to_string(rect.height) + ") leaves its " +
                                    std::to_string(texture_->Width()) + "x" + std::to_string(texture_->Height()) + " texture");
    // A pivot outside 0..1 is accepted, which places it outside the rectangle.
    if (!std::isfinite(pivot.x) || !std::isfinite(pivot.y)) throw std::invalid_argument("sprite " + Name() + ": pivot is not finite");
    // The negated comparison also rejects NaN; infinity needs the second test.
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit))
        throw std::invalid_argument("sprite " + Name() + ": pixels per unit must be positive");
}

std::shared_ptr<Sprite> Sprite::Create(std::string name, std::shared_ptr<Texture2D> texture, Vector2 pivot, float pixelsPerUnit) {
    // The size is read before the constructor runs, so its own null check would come too late.
    if (!texture) throw std::invalid_argument("a sprite needs a texture");
    Rect full{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return std::make_shared<Sprite>(std::move(name), std::move(texture), full, pivot, pixelsPerUnit);
}

std::string Sprite::SidecarPath(std::string_view imagePath) {
    std::string p(imagePath);
    auto slash = p.find_last_of('/');
    auto dot = p.find_last_of('.');
    // A dot counts only after the last slash, so "img.v2/hero" keeps its folder name and becomes
    // "img.v2/hero.sprite.json".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p + ".sprite.json";
}

// With a member loader in the context, `data` goes unused; without one, the image is decoded from
// it and no sidecar is looked for.
std::shared_ptr<Sprite> Sprite::Load(const std::string& name, Bytes data, const AssetClasses::LoadContext* context) {
    std::shared_ptr<Texture2D> texture;
    std::optional<Bytes> sidecar;
    if (context && context->LoadMember) {
        // Shares the bundle's texture of the same member instead of decoding a second copy.
        texture = textureOf(context->LoadMember(context->Path, AssetClasses::Texture2D), context->Path);
        if (context->ReadMember) sidecar = context->ReadMember(SidecarPath(context->Path));
    } else {
        texture = Texture2D::Decode(name, data);
    }
    // Past this point a sidecar exists, which implies a non-null context, so the error message
    // below can use its path.
    if (!sidecar) return Create(name, std::move(texture));
    auto j = ParseAssetJson(std::string_view(reinterpret_cast<const char*>(sidecar->data()), sidecar->size()));
    if (!j.is_object()) throw std::runtime_error("sprite description " + SidecarPath(context->Path) + " is not a JSON object");
    Rect rect = j.contains("rect") ? readRect(j.at("rect"))
                                   : Rect{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    Vector2 pivot = j.contains("pivot") ? readPivot(j.at("pivot")) : Vector2{0.5f, 0.5f};
    // The default applies only when the key is absent; a value of the wrong type, such as a
    // string, throws.
    float ppu = j.value("pixelsPerUnit", DefaultPixelsPerUnit);
    return std::make_shared<Sprite>(name, std::move(texture), rect, pivot, ppu);
}

SpriteAtlas::SpriteAtlas(std::string name, std::shared_ptr<Texture2D> texture, std::vector<std::shared_ptr<Sprite>> sprites)
    : Asset(std::move(name), std::string(AssetClassName), {}), texture_(std::move(texture)), sprites_(std::move(sprites)) {}

std::shared_ptr<SpriteAtlas> SpriteAtlas::Parse(const std::string& name, std::string_view json, std::shared_ptr<Texture2D> texture) {
    if (!texture) throw std::invalid_argument("atlas " + name + " has no texture");
    auto j = ParseAssetJson(json);
    if (!j.is_object()) throw std::runtime_error("atlas " + name + " is not a JSON object");
    // Sprites without their own value inherit this one: with 50 here, a sprite that says 200 gets
    // 200 and the others get 50.
    const float ppu = j.value("pixelsPerUnit", Sprite::DefaultPixelsPerUnit);
    std::vector<std::shared_ptr<Sprite>> sprites;
    std::set<std::string> names;
    if (j.contains("sprites")) {
        const auto& list = j.at("sprites");
        if (!list.is_array()) throw std::runtime_error("atlas " + name + ": \"sprites\" is not an array");
        // Checked before any sprite is built, so an oversized list costs no sprite allocations.
        if (list.size() > Sprite::MaxAtlasSprites)
            throw std::runtime_error("atlas " + name + " names " + std::to_string(list.size()) + " sprites, over the limit of " +
                                     std::to_string(Sprite::MaxAtlasSprites));
        for (const auto& s : list) {
            if (!s.is_object()) throw std::runtime_error("atlas " + name + ": a sprite is not a JSON object");
            std::string spriteName = s.at("name").get<std::string>();
            if (spriteName.empty()) throw std::runtime_error("atlas " + name + ": a sprite has no name");
            // GetSprite returns the first match, so a second sprite of the same name could never
            // be reached through it.
            if (!names.insert(spriteName).second) throw std::runtime_error("atlas " + name + ": sprite " + spriteName + " is named twice");
            Vector2 pivot = s.contains("pivot") ? readPivot(s.at("pivot")) : Vector2{0.5f, 0.5f};
            // The texture pointer is copied for each sprite and moved only after the loop; "rect"
            // is required here, and at() throws without it.
            sprites.push_back(std::make_shared<Sprite>(spriteName, texture, readRect(s.at("rect")), pivot, s.value("pixelsPerUnit", ppu)));
        }
    }
    return std::make_shared<SpriteAtlas>(name, std::move(texture), std::move(sprites));
}

std::shared_ptr<SpriteAtlas> SpriteAtlas::Load(const std::string& name, Bytes data, const AssetClasses::LoadContext* context) {
    // A view into `data`, which stays alive until Parse returns; Parse reads the text again from
    // the start.
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    auto j = ParseAssetJson(text);
    if (!j.is_object() || !j.contains("texture") || !j.at("texture").is_string())
        throw std::runtime_error("atlas " + name + " does not name its texture");
    if (!context || !context->LoadMember) throw std::runtime_error("atlas " + name + " can only load from a bundle");
    std::string path = j.at("texture").get<std::string>();
    return Parse(name, text, textureOf(context->LoadMember(path, AssetClasses::Texture2D), path));
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view spriteName) const {
    for (const auto& s : sprites_)
        if (s->Name() == spriteName) return s;
    return nullptr;
}

// Destroys the sprites even where others still hold pointers to them, but leaves the shared
// texture alone.
void SpriteAtlas::OnDestroy() {
    for (auto& s : sprites_) s->Destroy();
}

}  // namespace Tech::Velmo::Host

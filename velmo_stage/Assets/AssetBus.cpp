#include "velmo_stage/Assets/AssetBus.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_stage/Assets/SceneNodeStore.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Assets {

using ::Tech::Velmo::Logger::Log;

namespace {

// The owner texts of recent takes. Owners are few (call sites name them),
// so a take finds its text here by comparing bytes and shares it instead of
// copying it into its handle. Main thread only, like the bus.
AssetRef::SharedText sharedOwner(std::string_view owner) {
    constexpr std::size_t kKept = 8;
    static AssetRef::SharedText kept[kKept];
    static std::size_t next = 0;
    for (const auto& k : kept)
        if (k && *k == owner) return k;
    auto text = std::make_shared<const std::string>(owner);
    kept[next] = text;
    next = (next + 1) % kKept;
    return text;
}

struct SourceState {
    std::shared_ptr<IAssetSource> source;
};
// Called straight from the hot path (the exported accessor would go through the PLT).
std::shared_ptr<IAssetSource>& sourceOfRun() {
    return Core::EngineContext::State<SourceState>().source;
}
}  // namespace

std::shared_ptr<IAssetSource>& AssetBus::SourceOfRun::Get() {
    return sourceOfRun();
}

std::shared_ptr<AssetRef> AssetBus::LoadAsset(const std::string& name, std::string_view assetType, std::string_view owner) {
    const auto& source = sourceOfRun();
    if (!source) {
        Log::Error(Sys::TypeNames::FullNameOf<AssetBus>() + ".Source is null");
        return nullptr;
    }
    auto r = source->Load(name, assetType);
    if (!r) {
        Log::Warn("Cannot find asset : {0} with {1}", name, assetType);
        return nullptr;
    }
    if (!owner.empty()) r->SetOwner(sharedOwner(owner));
    if (Sys::ModuleLedger::Active() != 0) [[unlikely]]
        Sys::ModuleLedger::Process().Record(&Sys::RunContext::Current(), "asset handle " + name,
                                            [weak = std::weak_ptr<AssetRef>(r)] {
                                                if (auto h = weak.lock()) h->Dispose();
                                            });
    return r;
}

std::optional<std::string> AssetBus::LoadText(const std::string& name) {
    auto r = LoadAsset(name, Host::AssetClasses::Text, "AssetBus.LoadText");
    if (!r) return std::nullopt;
    std::optional<std::string> text;
    if (auto asset = r->Asset()) {
        if (auto t = std::dynamic_pointer_cast<Host::TextAsset>(asset); t && !asset->IsDestroyed())
            text = t->Text();
        else
            Log::Error("Asset type mismatch, " + asset->ClassName() + " != TextAsset");
    }
    // Reached after a mismatch too, so the temporary handle does not keep the asset loaded. The
    // text is already held in its own string.
    r->Dispose();
    return text;
}

std::shared_ptr<AssetRef> AssetBus::LoadSprite(const std::string& name, std::string_view owner) {
    return LoadAsset(name, Host::AssetClasses::Sprite, owner);
}

std::shared_ptr<AssetRef> AssetBus::LoadTexture2DData(const std::string& name, std::string_view owner) {
    auto r = LoadAsset(name, {}, owner);
    if (!r) return nullptr;
    auto asset = r->Asset();
    const std::string cls = asset ? asset->ClassName() : std::string("null");
    if (cls == Host::AssetClasses::Texture2D) return r;
    if (cls == Host::AssetClasses::Sprite) {
        const std::string key = "Texture2D:" + name;
        std::shared_ptr<AssetRef> result = SceneNodeStore::Find(key);
        if (!result) {
            try {
                auto sprite = std::static_pointer_cast<Host::Sprite>(asset);
                const Host::Rect& rect = sprite->TextureRect();
                const int x = static_cast<int>(rect.x), y = static_cast<int>(rect.y);
                const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
                auto texture = Host::Texture2D::Create(w, h, Host::TextureFormat::BGRA32, false, key);
                texture->SetPixels32(0, 0, w, h, sprite->Texture()->GetPixels32(x, y, w, h));
                texture->Apply();
                result = SceneNodeStore::NewAsset(key, texture);
            } catch (...) {
                auto ex = std::current_exception();
                Log::Error("Cannot convert sprite " + name + " to Texture2D : " + Sys::SafeCall::ErrorMessage(ex), ex);
            }
        }
        if (result && !owner.empty()) result->SetOwner(sharedOwner(owner));
        r->Dispose();
        return result;
    }
    Log::Error("Cannot convert " + cls + " to Texture2D");
    r->Dispose();
    return nullptr;
}

std::string AssetBus::Dump() {
    const auto& source = SourceOfRun::Get();
    return source ? source->Dump() : std::string("Empty asset source");
}

}  // namespace Tech::Velmo::Stage::Assets

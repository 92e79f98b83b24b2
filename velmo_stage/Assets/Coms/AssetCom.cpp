/*
 * Loads assets for an entity through AssetBus and files each handle under a slot name, so it can
 * be released by slot, by handle or by asset. The typed getters all go through GetAssetRef and
 * leave the handle in its slot, so callers get the asset without having to dispose anything. The
 * releases by handle or asset first find the matching slots, then release them by name.
 */
#include "velmo_stage/Assets/Coms/AssetCom.h"

#include <vector>

#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Entity/GameEntity.h"

namespace Tech::Velmo::Stage::Assets::Coms {

namespace {
struct SlotCounter {
    std::int64_t next = 0;
};
}  // namespace

std::int64_t& AssetCom::SlotIndexOfRun::Get() {
    return Core::EngineContext::State<SlotCounter>().next;
}

void AssetCom::OnInit(Entity::GameEntity* entity) {
    // Only remembered to name the holder of the handles.
    entityId_ = entity ? entity->ID() : std::string();
}

std::shared_ptr<AssetRef> AssetCom::GetAssetRef(const std::string& name, const std::optional<std::string>& slot, std::string_view assetType) {
    // With the counter at 3, a call without a slot uses "_slot_3" and the next one "_slot_4". The
    // counter is shared by all components, so generated names differ between entities too.
    std::string key = slot ? *slot : "_slot_" + std::to_string(SlotIndexOfRun::Get()++);
    if (auto it = refs.find(key); it != refs.end() && it->second) it->second->Dispose();
    // Entity "e1" with slot "icon" gives the owner "[AssetCom]e1/icon", which leads from a dump
    // straight to the slot.
    auto ar = AssetBus::LoadAsset(name, assetType, "[AssetCom]" + entityId_ + "/" + key);
    if (!ar) return nullptr;
    refs[key] = ar;
    return ar;
}

std::shared_ptr<Host::Asset> AssetCom::GetAsset(const std::string& name, const std::optional<std::string>& slot, std::string_view assetType) {
    auto ar = GetAssetRef(name, slot, assetType);
    return ar ? ar->Asset() : nullptr;
}

std::shared_ptr<Host::Sprite> AssetCom::GetSprite(const std::string& name, const std::optional<std::string>& slot) {
    auto ar = GetAssetRef(name, slot, Host::AssetClasses::Sprite);
    return ar ? ar->AsSprite() : nullptr;
}

std::shared_ptr<Host::SceneNodeTemplate> AssetCom::GetSceneNode(const std::string& name, const std::optional<std::string>& slot) {
    auto ar = GetAssetRef(name, slot, Host::AssetClasses::SceneNodeTemplate);
    return ar ? ar->AsSceneNode() : nullptr;
}

void AssetCom::ReleaseAsset(const std::string& slot) {
    auto it = refs.find(slot);
    if (it == refs.end()) return;
    // The slot is erased before the handle is disposed, so code run by the release step no longer
    // finds it here.
    auto ar = std::move(it->second);
    refs.erase(it);
    if (ar) ar->Dispose();
}

void AssetCom::ReleaseAsset(const std::shared_ptr<AssetRef>& ar) {
    if (!ar) return;
    // Names are collected first because releasing erases from the map, which would invalidate the
    // iterator of a running loop.
    std::vector<std::string> slots;
    for (const auto& [slot, r] : refs)
        if (r == ar) slots.push_back(slot);
    for (const auto& s : slots) ReleaseAsset(s);
}

void AssetCom::ReleaseAsset(const std::shared_ptr<Host::Asset>& obj) {
    if (!obj) return;
    std::vector<std::string> slots;
    for (const auto& [slot, r] : refs) {
        const auto& a = r ? r->Asset() : nullptr;
        // Slots with a null handle, a null asset or a destroyed asset are cleared along with the
        // matches.
        if (a == obj || !a || a->IsDestroyed()) slots.push_back(slot);
    }
    for (const auto& s : slots) ReleaseAsset(s);
}

void AssetCom::ReleaseAll() {
    // The loop works on a moved-out map, so a release step that changes refs cannot disturb it.
    auto all = std::move(refs);
    refs.clear();
    for (auto& [slot, r] : all)
        if (r && !r->IsDisposed()) r->Dispose();
}

}  // namespace Tech::Velmo::Stage::Assets::Coms

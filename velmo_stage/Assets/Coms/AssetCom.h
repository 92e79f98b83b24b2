#pragma once
// AssetCom: an entity component that keeps the handles its entity loads in
// named slots and releases them all when the entity is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_stage/Assets/AssetRef.h"
#include "velmo_stage/Core/RunField.h"
#include "velmo_stage/Entity/IGameCom.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets::Coms {

class VELMO_STAGE_API AssetCom : public Entity::IGameCom {
public:
    // Counter of generated slot names, shared by every instance, never reset
    // during a run (each run starts from 0).
    struct VELMO_STAGE_API SlotIndexOfRun {
        static std::int64_t& Get();
    };
    static inline Core::RunField<SlotIndexOfRun> slotIndex{Core::runField};

    void OnInit(Entity::GameEntity* entity) override;
    void OnDestroy() override { ReleaseAll(); }

    // Loads into `slot` (a fresh generated slot "_slot_N" when absent),
    // releasing what the slot held. Null when the asset cannot be loaded.
    std::shared_ptr<AssetRef> GetAssetRef(const std::string& name, const std::optional<std::string>& slot = std::nullopt,
                                          std::string_view assetType = {});
    std::shared_ptr<Host::Asset> GetAsset(const std::string& name, const std::optional<std::string>& slot = std::nullopt,
                                          std::string_view assetType = {});
    std::shared_ptr<Host::Sprite> GetSprite(const std::string& name, const std::optional<std::string>& slot = std::nullopt);
    std::shared_ptr<Host::SceneNodeTemplate> GetSceneNode(const std::string& name, const std::optional<std::string>& slot = std::nullopt);

    void ReleaseAsset(const std::string& slot);
    // Every slot holding exactly this handle.
    void ReleaseAsset(const std::shared_ptr<AssetRef>& ar);
    // Every slot whose asset is `obj` or no longer exists.
    void ReleaseAsset(const std::shared_ptr<Host::Asset>& obj);
    void ReleaseAll();

    const std::map<std::string, std::shared_ptr<AssetRef>>& Refs() const { return refs; }

private:
    std::map<std::string, std::shared_ptr<AssetRef>> refs;
    std::string entityId_;
};

}  // namespace Tech::Velmo::Stage::Assets::Coms

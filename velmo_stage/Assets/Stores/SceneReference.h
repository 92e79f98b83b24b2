#pragma once
// The stand-in asset of a streamed-scene bundle, which has no loadable
// assets, so that a scene can be held by a counted handle like any asset.

#include <string_view>

#include "host/assets/Asset.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets::Stores {

class VELMO_STAGE_API SceneReference : public Host::Asset {
public:
    static constexpr std::string_view AssetClassName = "SceneReference";
    explicit SceneReference(std::string name = {});
};

}  // namespace Tech::Velmo::Stage::Assets::Stores

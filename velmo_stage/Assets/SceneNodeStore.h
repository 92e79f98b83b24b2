#pragma once
// SceneNodeStore (the name is the original API's; it holds no scene nodes):
// assets the program makes at run time, shared by name with counted handles.
// The last handle released destroys the object.

#include <map>
#include <memory>
#include <string>

#include "velmo_stage/Assets/AssetInstance.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API SceneNodeStore {
public:
    static std::map<std::string, std::shared_ptr<AssetInstance>>& instances();

    // A new handle on the instance stored under the name, or null.
    static std::shared_ptr<AssetRef> Find(const std::string& name);
    // Stores `obj` under the name and returns its first handle; null for a
    // null object. Throws std::invalid_argument for a name already stored.
    static std::shared_ptr<AssetRef> NewAsset(const std::string& name, std::shared_ptr<Host::Asset> obj);

private:
    static void onDelInstance(AssetInstance& inst);
};

}  // namespace Tech::Velmo::Stage::Assets

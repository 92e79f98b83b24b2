/*
 * Keeps run-time objects in one table by name and hands out counted handles on them. NewAsset
 * gives each instance a callback to onDelInstance, which destroys the object and then drops the
 * table entry.
 */
#include "velmo_stage/Assets/SceneNodeStore.h"

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Stage::Assets {

std::map<std::string, std::shared_ptr<AssetInstance>>& SceneNodeStore::instances() {
    // Left allocated at exit so late releases still find the table.
    static auto* all = new std::map<std::string, std::shared_ptr<AssetInstance>>;
    return *all;
}

std::shared_ptr<AssetRef> SceneNodeStore::Find(const std::string& name) {
    auto it = instances().find(name);
    return it == instances().end() ? nullptr : it->second->NewRef();
}

std::shared_ptr<AssetRef> SceneNodeStore::NewAsset(const std::string& name, std::shared_ptr<Host::Asset> obj) {
    if (!obj) return nullptr;
    // Checked before the instance is made, so a refused name leaves the stored one untouched.
    if (instances().contains(name)) throw std::invalid_argument("An asset named " + name + " is already stored");
    auto inst = AssetInstance::Make(name, std::move(obj), [](AssetInstance& i) { onDelInstance(i); });
    instances().emplace(name, inst);
    return inst->NewRef();
}

void SceneNodeStore::onDelInstance(AssetInstance& inst) {
    if (const auto& asset = inst.Asset(); asset && !asset->IsDestroyed()) {
        // A failing Destroy is only logged, so the entry below is still removed.
        try {
            asset->Destroy();
        } catch (...) {
            auto ex = std::current_exception();
            Logger::Log::Error("Destroy Asset:" + inst.Name() + " error : " + Sys::SafeCall::ErrorMessage(ex), ex);
        }
    }
    auto it = instances().find(inst.Name());
    // The pointer comparison spares a different instance stored under the same name.
    if (it != instances().end() && it->second.get() == &inst) instances().erase(it);
}

}  // namespace Tech::Velmo::Stage::Assets

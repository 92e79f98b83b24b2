/*
 * Keeps the current run's named assets in a map held by the EngineContext state. NewAsset wraps an
 * object in an AssetInstance with onDelInstance as its callback, and Find hands out further
 * handles on that instance. The callback destroys the object and drops the map entry, which frees
 * the name for reuse.
 */
#include "velmo_stage/Assets/SceneNodeStore.h"

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Assets {

namespace {
struct StoreState {
    std::map<std::string, std::shared_ptr<AssetInstance>> instances;
};
}  // namespace

std::map<std::string, std::shared_ptr<AssetInstance>>& SceneNodeStore::instances() {
    return Core::EngineContext::State<StoreState>().instances;
}

std::shared_ptr<AssetRef> SceneNodeStore::Find(const std::string& name) {
    auto it = instances().find(name);
    return it == instances().end() ? nullptr : it->second->NewRef();
}

std::shared_ptr<AssetRef> SceneNodeStore::NewAsset(const std::string& name, std::shared_ptr<Host::Asset> obj) {
    if (!obj) return nullptr;
    // Only the map decides: a name stays taken while its entry exists, even if its asset was
    // destroyed elsewhere.
    if (instances().contains(name)) throw std::invalid_argument("An asset named " + name + " is already stored");
    auto inst = AssetInstance::Make(name, std::move(obj), [](AssetInstance& i) { onDelInstance(i); });
    instances().emplace(name, inst);
    return inst->NewRef();
}

void SceneNodeStore::onDelInstance(AssetInstance& inst) {
    if (const auto& asset = inst.Asset(); asset && !asset->IsDestroyed()) {
        try {
            asset->Destroy();
        } catch (...) {
            auto ex = std::current_exception();
            Logger::Log::Error("Destroy Asset:" + inst.Name() + " error : " + Sys::SafeCall::ErrorMessage(ex), ex);
        }
    }
    // An instance may outlive its run's store.
    auto* store = Core::EngineContext::Find<StoreState>();
    if (!store) return;
    auto it = store->instances.find(inst.Name());
    // The pointer check keeps a late release from erasing a newer instance stored under the same
    // name.
    if (it != store->instances.end() && it->second.get() == &inst) store->instances.erase(it);
}

}  // namespace Tech::Velmo::Stage::Assets

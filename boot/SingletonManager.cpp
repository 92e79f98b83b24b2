#include "boot/SingletonManager.h"

#include <algorithm>
#include <typeindex>
#include <unordered_map>

#include "velmo_lite/Sys/RunContext.h"

namespace {
// The run's singletons (the standalone context's without an engine: tools, tests).
struct Registry {
    bool isDestroy = false;
    std::vector<std::shared_ptr<LifeCycleObj>> list;
    std::unordered_map<std::type_index, std::shared_ptr<LifeCycleObj>> instances;
};
Registry& registry() {
    return Tech::Velmo::Sys::RunContext::Current().Get<Registry>();
}
std::vector<std::shared_ptr<LifeCycleObj>>& singletons() {
    return registry().list;
}
}  // namespace

bool SingletonManager::IsDestroy() { return registry().isDestroy; }

std::shared_ptr<LifeCycleObj>& SingletonManager::instanceOf(std::type_index type) {
    return registry().instances[type];
}

void SingletonManager::addObj(const std::shared_ptr<LifeCycleObj>& obj) {
    if (!obj) return;
    obj->Init();
    singletons().push_back(obj);
}

std::vector<std::shared_ptr<LifeCycleObj>> SingletonManager::Singletons() { return singletons(); }

void SingletonManager::Destroy() {
    auto& list = singletons();
    bool& isDestroy = registry().isDestroy;
    isDestroy = true;
    // A throwing OnDestroy reaches the caller, but must not leave the manager
    // stuck "destroying" (every later Instance would be refused): the ended
    // objects leave the list, the others stay registered.
    struct Reset {
        std::vector<std::shared_ptr<LifeCycleObj>>& list;
        bool& isDestroy;
        bool done = false;
        ~Reset() {
            if (!done) std::erase_if(list, [](const auto& o) { return o->IsDestroyed(); });
            isDestroy = false;
        }
    } reset{list, isDestroy};
    // By index: an OnDestroy may register more objects, which this walk leaves alone.
    for (std::size_t i = list.size(); i-- > 0;) {
        std::shared_ptr<LifeCycleObj> obj = list[i];
        if (!obj->IsDestroyed()) obj->Destroy();
    }
    // Released while IsDestroy still holds, so destructors cannot create new instances.
    std::vector<std::shared_ptr<LifeCycleObj>> ended;
    ended.swap(list);
    ended.clear();
    reset.done = true;
}

std::size_t SingletonManager::DestroyIf(const std::function<bool(const std::shared_ptr<LifeCycleObj>&)>& pick) {
    auto& r = registry();
    std::vector<std::shared_ptr<LifeCycleObj>> picked;
    for (std::size_t i = r.list.size(); i-- > 0;)
        if (r.list[i] && pick(r.list[i])) picked.push_back(r.list[i]);
    // The instance slots go too, keys and all: a key names a type of the
    // code being unloaded, and later lookups compare keys by name.
    std::vector<std::type_index> slots;
    for (const auto& [type, obj] : r.instances)
        if (std::find(picked.begin(), picked.end(), obj) != picked.end()) slots.push_back(type);
    for (const auto& obj : picked)
        if (!obj->IsDestroyed()) obj->Destroy();
    std::erase_if(r.list, [&](const auto& o) { return std::find(picked.begin(), picked.end(), o) != picked.end(); });
    for (const auto& type : slots) r.instances.erase(type);
    return picked.size();
}

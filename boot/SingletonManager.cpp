#include "boot/SingletonManager.h"

namespace {
bool isDestroy = false;

std::vector<std::shared_ptr<LifeCycleObj>>& singletons() {
    static std::vector<std::shared_ptr<LifeCycleObj>> list;
    return list;
}
}  // namespace

bool SingletonManager::IsDestroy() { return isDestroy; }

void SingletonManager::addObj(const std::shared_ptr<LifeCycleObj>& obj) {
    if (!obj) return;
    obj->Init();
    singletons().push_back(obj);
}

std::vector<std::shared_ptr<LifeCycleObj>> SingletonManager::Singletons() { return singletons(); }

void SingletonManager::Destroy() {
    auto& list = singletons();
    isDestroy = true;
    // A throwing OnDestroy reaches the caller, but must not leave the manager
    // stuck "destroying" (every later Instance would be refused): the ended
    // objects leave the list, the others stay registered.
    struct Reset {
        std::vector<std::shared_ptr<LifeCycleObj>>& list;
        bool done = false;
        ~Reset() {
            if (!done) std::erase_if(list, [](const auto& o) { return o->IsDestroyed(); });
            isDestroy = false;
        }
    } reset{list};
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

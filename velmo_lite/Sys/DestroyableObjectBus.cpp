#include "velmo_lite/Sys/DestroyableObjectBus.h"

#include <map>

#include "velmo_lite/Sys/ADestroyableObject.h"
#include "velmo_lite/Sys/RunContext.h"

namespace Tech::Velmo::Sys {

namespace {
// The run's objects.
struct Objects {
    std::map<std::int32_t, ADestroyableObject*> byId;
};
std::map<std::int32_t, ADestroyableObject*>& objs() {
    return RunContext::Current().Get<Objects>().byId;
}
}  // namespace

void DestroyableObjectBus::Add(ADestroyableObject* obj) {
    if (!obj || obj->IsDestroyed()) return;
    // Called from the base constructor: the object's own GetHashCode is not
    // reachable yet, so the identity hash is the key, as it is by default.
    obj->busKey_ = Object::IdentityHash(static_cast<const Object*>(obj));
    objs()[obj->busKey_] = obj;
}

void DestroyableObjectBus::Remove(ADestroyableObject* obj) {
    if (!obj) return;
    objs().erase(obj->busKey_);
}

void DestroyableObjectBus::forget(ADestroyableObject* obj) {
    auto& m = objs();
    auto it = m.find(obj->busKey_);
    if (it != m.end() && it->second == obj) m.erase(it);
}

std::vector<std::pair<std::int32_t, ADestroyableObject*>> DestroyableObjectBus::GetEnumerator() {
    const auto& m = objs();
    return {m.begin(), m.end()};
}

std::size_t DestroyableObjectBus::Count() {
    return objs().size();
}

}  // namespace Tech::Velmo::Sys

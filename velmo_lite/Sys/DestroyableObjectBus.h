#pragma once
// The live destroyable objects, keyed by hash code: two objects with equal
// hash codes share one slot and the later replaces the earlier. Main thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Sys {

class ADestroyableObject;

class VELMO_LITE_API DestroyableObjectBus {
public:
    // Ignores an absent or destroyed object; otherwise stores it under its key.
    static void Add(ADestroyableObject* obj);
    // Ignores an absent object; otherwise removes its key.
    static void Remove(ADestroyableObject* obj);
    // The (key, object) pairs that are listed now, in key order.
    static std::vector<std::pair<std::int32_t, ADestroyableObject*>> GetEnumerator();
    static std::size_t Count();

private:
    friend class ADestroyableObject;
    // Removes the object's key only while the slot still holds this object.
    static void forget(ADestroyableObject* obj);
};

}  // namespace Tech::Velmo::Sys

#pragma once
// Base of objects ended by an explicit Destroy(), at most once. Every live one
// is listed in DestroyableObjectBus from construction until its first Destroy.
//
// The bus lists objects by address; it does not own them. An object that is
// deleted without being destroyed takes itself off the bus in its destructor,
// so the bus never lists a dead object.

#include <cstdint>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/IDestroyable.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Sys {

class VELMO_LITE_API ADestroyableObject : public Object, public IDestroyable {
public:
    ADestroyableObject();
    ADestroyableObject(const ADestroyableObject&) = delete;
    ADestroyableObject& operator=(const ADestroyableObject&) = delete;
    ~ADestroyableObject() override;

    // Marks the object destroyed, takes it off the bus and calls onDestroy.
    // An exception from onDestroy is logged; the object stays destroyed.
    void Destroy() override;
    bool IsDestroyed() const override { return _isDestroyed; }

protected:
    virtual void onDestroy() = 0;

private:
    friend class DestroyableObjectBus;
    bool _isDestroyed = false;
    // The key the bus listed the object under. A class's own GetHashCode is not
    // reachable from the base constructor, so the key is the identity hash.
    std::int32_t busKey_ = 0;
};

}  // namespace Tech::Velmo::Sys

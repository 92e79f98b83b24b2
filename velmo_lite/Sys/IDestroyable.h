#pragma once

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Sys {

// An object with an explicit end of life. Destroy may be called more than once;
// only the first call does anything.
class VELMO_LITE_API IDestroyable {
public:
    virtual ~IDestroyable() = default;
    virtual void Destroy() = 0;
    virtual bool IsDestroyed() const = 0;
};

}  // namespace Tech::Velmo::Sys

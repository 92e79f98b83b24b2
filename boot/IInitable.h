#pragma once

#include "boot/Export.h"

// An object with a guarded start.
class VELMO_BOOT_API IInitable {
public:
    virtual ~IInitable() = default;
    virtual bool IsInited() const = 0;
    virtual void Init() = 0;
};

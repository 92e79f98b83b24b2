#pragma once

#include "boot/Export.h"

// Log-level markers of the boot module: a class chooses which of its levels
// LogExtension prints by the marker it derives from. ILogNone prints nothing.
class VELMO_BOOT_API ILogNone {
public:
    virtual ~ILogNone() = default;
};

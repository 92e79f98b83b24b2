#pragma once
// Chooses the run's platform implementation on first use, from the channel
// loaded at boot, and keeps it for the rest of the run.
// Main thread only.

#include <memory>

#include "boot/Export.h"
#include "boot/platform/PlatformSDK.h"

class VELMO_BOOT_API PlatformManager {
public:
    static std::shared_ptr<::PlatformSDK> PlatformSDK();

    // The class name the current channel selects.
    static const char* ImplementationName();
};

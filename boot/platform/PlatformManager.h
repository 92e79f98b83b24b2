#pragma once
// Chooses the process's platform implementation on first use, from the
// channel loaded at boot, and keeps it for the life of the process.
// Main thread only.

#include <memory>

#include "boot/Export.h"
#include "boot/platform/PlatformSDK.h"

class VELMO_BOOT_API PlatformManager {
public:
    static std::shared_ptr<::PlatformSDK> PlatformSDK();

    // The class name the current channel selects.
    static const char* ImplementationName();
    // Forgets the chosen implementation, so the next boot in this process
    // chooses again (in-process test harnesses).
    static void Reset() { platformSDK.reset(); }

private:
    static inline std::shared_ptr<::PlatformSDK> platformSDK;
};

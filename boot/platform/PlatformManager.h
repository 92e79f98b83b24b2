#pragma once
// Chooses the process's platform implementation on first use, from the
// channel loaded at boot, and keeps it for the life of the process.
// Implementations are found by class name in the type registry, so the
// Android bridge registers itself (VELMO_REGISTER_TYPE(AndroidZorvPlatformSDK,
// PlatformSDK)) without this file knowing it. Main thread only.

#include <memory>

#include "boot/platform/PlatformSDK.h"

class PlatformManager {
public:
    static std::shared_ptr<::PlatformSDK> PlatformSDK();

    // The class name the current channel selects.
    static const char* ImplementationName();

private:
    static inline std::shared_ptr<::PlatformSDK> platformSDK;
};

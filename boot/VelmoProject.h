#pragma once

#include "boot/Export.h"

// Part of the first scene's module; the client itself never reads it.
class VELMO_BOOT_API VelmoProject {
public:
    static constexpr const char* Message = "VelmoGame";
};

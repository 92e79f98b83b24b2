#pragma once
// Values that only mini-game builds use; the hot-update module sets and reads them.

#include <string>
#include <string_view>

#include "boot/Export.h"

class VELMO_BOOT_API MiniGame {
public:
    static inline int RechargeEnv = 0;
    static inline std::string OpenId;

    // "gds_init" for the language table and the localisation files, "gds" for the rest.
    static std::string GetGDSBundleName(std::string_view name);
};

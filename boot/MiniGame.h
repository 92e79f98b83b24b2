#pragma once
// Values that only mini-game builds use; the hot-update module sets and reads them.

#include <string>
#include <string_view>

#include "boot/Export.h"
#include "velmo_stage/Core/RunField.h"

class VELMO_BOOT_API MiniGame {
public:
    // The run's values: each run starts with 0 and "".
    struct VELMO_BOOT_API RechargeEnvOfRun { static int& Get(); };
    struct VELMO_BOOT_API OpenIdOfRun { static std::string& Get(); };
    static inline Tech::Velmo::Stage::Core::RunField<RechargeEnvOfRun> RechargeEnv{Tech::Velmo::Stage::Core::runField};
    static inline Tech::Velmo::Stage::Core::RunField<OpenIdOfRun> OpenId{Tech::Velmo::Stage::Core::runField};

    // "gds_init" for the language table and the localisation files, "gds" for the rest.
    static std::string GetGDSBundleName(std::string_view name);
};

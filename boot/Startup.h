#pragma once
// The client's entry point: the component the engine creates in the first
// scene. When created it starts the framework engine, fixes the frame rate,
// makes sure the user interface has an event dispatcher, reads the channel and
// initialises the platform services. On its first frame it discards a
// hot-update cache older than the installed package, loads the hot-update
// module with its supplementary metadata, opens the update screen and removes
// its own node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Export.h"
#include "boot/ILog.h"
#include "host/core/Component.h"
#include "velmo_stage/Core/RunField.h"

class VELMO_BOOT_API Startup : public Tech::Velmo::Host::Component, public virtual ILog {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The run's values (each run starts with these).
    struct VELMO_BOOT_API IsDllLoadedOfRun { static bool& Get(); };
    struct VELMO_BOOT_API UpdateBundleNamesOfRun { static std::vector<std::string>& Get(); };
    static inline Tech::Velmo::Stage::Core::RunField<IsDllLoadedOfRun> IsDllLoaded{Tech::Velmo::Stage::Core::runField};
    // Default: "textkit", "font", "ui_common_init", "ui_loading", "ui_login", "ui_waiting".
    static inline Tech::Velmo::Stage::Core::RunField<UpdateBundleNamesOfRun> UpdateBundleNames{Tech::Velmo::Stage::Core::runField};
    static constexpr const char* BundleName = "update";
    static constexpr const char* AssetName = "UpdateView";
    static constexpr const char* VersionConfigFileName = "version_config";
    static constexpr const char* UpdateAssemblyName = "Assembly-Update.dll";

    // Compares two dotted versions over their first four parts, a missing or
    // non-numeric part counting as 0: negative when `installed` is older than
    // `cached`, 0 when equal, positive when newer.
    static int CompareVersions(std::string_view installed, std::string_view cached);

    // Whether the last boot opened the update screen; false until then, so a
    // host can tell a boot that stopped early apart.
    static bool UpdateViewShown();

    // The boot's update screen: loads the update bundles, instances
    // "UpdateView" and hands it the bundles, with failures logged through
    // `log`'s extension. True once the screen's node exists. The boot's first
    // frame calls it; a module reload calls it again.
    static bool OpenUpdateView(const ILogNone& log);

protected:
    void Awake() override;
    void Start() override;

private:
    void ClearOutdatedHotfixCache();
    void LoadLocalData();
    std::optional<Bytes> ReadLocalData(std::string name);
    void ShowUpdateView();
};

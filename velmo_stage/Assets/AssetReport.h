#pragma once
// Who holds which asset: the loaded bundles with their bundle handles, every
// asset instance with its handle count and owners, and the handles still
// alive, as JSON. The client writes it at exit (--asset-report) and logs the
// live handles once as a leak summary.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Assets {

class VELMO_STAGE_API AssetReport {
public:
    // {"bundles": [{"name", "loaded", "deps", "unloadPending", "handles": [owner...],
    //               "instances": [{"name", "class", "handles", "owners": [...]}]}],
    //  "runtimeAssets": [instances of SceneNodeStore],
    //  "liveHandles": [{"store", "bundle", "name", "owner"}]}
    // Handles a bundle holds on its dependencies are not counted as live:
    // they go when the depending bundle unloads.
    static nlohmann::json Build();
    // Written through a temporary file; false (logged) when it cannot be written.
    static bool Write(const std::filesystem::path& file);
    // Logs the live handles at warning level, once per process; false when there were none.
    static bool LogLeakSummary();
};

}  // namespace Tech::Velmo::Stage::Assets

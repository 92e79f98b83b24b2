#pragma once
// The compiled modules whose supplementary metadata the installed package
// carries, so that the hot-update module's generic code can run over their types.

#include <array>
#include <string_view>

#include "boot/Export.h"

class VELMO_BOOT_API AssemblyDefine {
public:
    static constexpr std::array<std::string_view, 11> AOTMetaAssemblyNames = {
        "System.Runtime.dll",       // the runtime's class library: core types
        "System.Collections.dll",   // its collections
        "System.Threading.dll",     // its tasks and threads
        "Assembly-Main.dll",        // the boot module
        "VelmoStage.dll",           // the engine-bound framework
        "VelmoTween.dll",           // tweening
        "VelmoJson.dll",            // JSON
        "VelmoProtobuf.dll",        // protocol buffers
        "Engine.AssetBundleModule.dll",
        "Engine.CoreModule.dll",
        "Engine.JsonSerializeModule.dll",
    };
};

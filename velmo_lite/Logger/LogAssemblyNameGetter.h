#pragma once

#include <string>
#include <string_view>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogTagsGetter.h"

namespace Tech::Velmo::Logger {

// Tags a call with the name of the module whose source holds the caller.
// C++ cannot inspect the caller's module at run time, so modules register
// the folder of their sources when they load (every framework library does;
// a game module uses VELMO_LOG_MODULE). A caller whose file lies in no
// registered folder cannot be confirmed and carries no tag.
class VELMO_LITE_API LogAssemblyNameGetter : public ILogTagsGetter {
public:
    std::optional<std::vector<std::string>> GetTags(std::string_view callerName, std::string_view callerFile,
                                                    int callerLine) override;

    // Registers a module: sources below `sourceDir` belong to `moduleName`.
    static void RegisterModule(std::string moduleName, std::string sourceDir);
    // The module whose folder holds `file`, or empty.
    static std::string ModuleOf(std::string_view file);
};

}  // namespace Tech::Velmo::Logger

#define VELMO_DETAIL_LOG_CAT2(a, b) a##b
#define VELMO_DETAIL_LOG_CAT(a, b) VELMO_DETAIL_LOG_CAT2(a, b)
// Registers the module `name` for the folder `dir` (a path ending in '/').
#define VELMO_LOG_MODULE(name, dir)                                                     \
    namespace {                                                                         \
    [[maybe_unused]] const bool VELMO_DETAIL_LOG_CAT(velmoLogModule_, __LINE__) =       \
        (::Tech::Velmo::Logger::LogAssemblyNameGetter::RegisterModule((name), (dir)), true); \
    }

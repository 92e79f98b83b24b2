#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Logger {

// Tells which tags a log call carries; the first configured tag decides its levels.
// An absent caller has an empty name and file and line -1.
class VELMO_LITE_API ILogTagsGetter {
public:
    virtual ~ILogTagsGetter() = default;
    virtual std::optional<std::vector<std::string>> GetTags(std::string_view callerName, std::string_view callerFile,
                                                            int callerLine) = 0;
};

}  // namespace Tech::Velmo::Logger

#pragma once
// Reads of the read-only install data folder through the web request
// facility (inside the package on Android, hence the "jar:file://" scheme).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Sys/Delegate.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API StreamingUtils {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::string StreamingPath(std::string_view filename);
    static std::string StreamingURL(std::string_view filename);

    static void LoadText(std::string filename, Sys::Delegate<void(std::optional<std::string>)> callback,
                         Sys::Delegate<void(float)> handler = {});
    static void LoadBytes(std::string filename, Sys::Delegate<void(std::optional<Bytes>)> callback,
                          Sys::Delegate<void(float)> handler = {});
    // Synchronous: the calling thread waits for the read.
    static std::optional<Bytes> GetBytes(std::string_view filename);
    static std::optional<std::string> GetText(std::string_view filename);
};

}  // namespace Tech::Velmo::Stage::Utils

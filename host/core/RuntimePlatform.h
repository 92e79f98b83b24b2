#pragma once
// The platform the client runs as, chosen once at start-up.

#include <optional>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

enum class RuntimePlatform { Android, IPhonePlayer, WebGLPlayer, WindowsPlayer, OSXPlayer, Editor };

// "android", "ios", "webgl", "windows", "macos", "editor".
VELMO_HOST_API std::string_view RuntimePlatformName(RuntimePlatform platform);
// The platform named by one of the words above (case-sensitive), or nothing.
VELMO_HOST_API std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);

}  // namespace Tech::Velmo::Host

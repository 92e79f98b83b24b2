#pragma once
// What the boot module asks of the engine it runs in: the two folders and the
// player kind. Values set here win over the running application's (tools and
// tests that boot pieces without an application).

#include <optional>
#include <string>

#include "boot/Export.h"

class VELMO_BOOT_API BootEnvironment {
public:
    enum class Player { Android, IPhone, WebGL, Other };

    static std::string StreamingAssetsPath();
    static std::string PersistentDataPath();
    static Player CurrentPlayer();
    // The platform's name for the player: "iOS", "WebGL" or "Android".
    static const char* PlatformName();
    static constexpr const char* PlatformAndroid = "Android";
    static constexpr const char* PlatformIOS = "iOS";
    static constexpr const char* PlatformWebGL = "WebGL";

    static void SetStreamingAssetsPath(std::optional<std::string> path);
    static void SetPersistentDataPath(std::optional<std::string> path);
    static void SetPlayer(std::optional<Player> player);
};

#pragma once
// Connects the crash-report service at boot.

#include <string>

#include "boot/Export.h"

class VELMO_BOOT_API CrashReportHelper {
public:
    // The crash-report service's application identifier (a build setting).
    static const std::string CrashReportAppId;

    // Initialises the service, switches on its uncaught-exception handler and
    // sets the user to the last logged-in player ("LAST_LOGIN_PLAYER_ID").
    static void Init();
};

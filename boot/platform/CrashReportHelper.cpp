#include "boot/platform/CrashReportHelper.h"

#include "host/platform/CrashReportService.h"
#include "host/core/PlayerPrefs.h"

#ifndef VELMO_CRASH_REPORT_APP_ID
// Applies only when the build has not defined the macro.
#define VELMO_CRASH_REPORT_APP_ID "0000000000"
#endif

const std::string CrashReportHelper::CrashReportAppId = VELMO_CRASH_REPORT_APP_ID;

void CrashReportHelper::Init() {
    auto& service = Tech::Velmo::Host::CrashReportService::Current();
    service.Init(CrashReportAppId);
    service.EnableUncaughtExceptionHandler(true);
    service.SetUserId(Tech::Velmo::Host::PlayerPrefs::GetString("LAST_LOGIN_PLAYER_ID", ""));
}

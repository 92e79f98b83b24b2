#include "host/platform/CrashReportService.h"

#include "host/platform/PlatformCallLog.h"

namespace Tech::Velmo::Host {

namespace {
std::shared_ptr<ICrashReportService>& slot() {
    static std::shared_ptr<ICrashReportService> s = std::make_shared<RecordingCrashReportService>();
    return s;
}
}  // namespace

void RecordingCrashReportService::Init(const std::string& appId) { PlatformCallLog::Record("CrashReport", "Init", {appId}); }
void RecordingCrashReportService::EnableUncaughtExceptionHandler(bool enable) {
    PlatformCallLog::Record("CrashReport", "EnableUncaughtExceptionHandler", {enable ? "True" : "False"});
}
void RecordingCrashReportService::SetUserId(const std::string& userId) { PlatformCallLog::Record("CrashReport", "SetUserId", {userId}); }

ICrashReportService& CrashReportService::Current() { return *slot(); }
void CrashReportService::Set(std::shared_ptr<ICrashReportService> service) {
    slot() = service ? std::move(service) : std::make_shared<RecordingCrashReportService>();
}

}  // namespace Tech::Velmo::Host

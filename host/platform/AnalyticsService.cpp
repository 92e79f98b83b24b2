/*
 * Keeps the process's current analytics service and supplies the default one, which writes events
 * and dependency checks to the platform call log. The answer to a dependency check is one atomic
 * status shared by the recording instances, so it outlives a change of service. Current returns a
 * plain reference, which is good only while something still owns that service; don't hold it
 * across Set.
 */
#include "host/platform/AnalyticsService.h"

#include <fmt/format.h>

#include <atomic>

#include "host/platform/PlatformCallLog.h"

namespace Tech::Velmo::Host {

std::string_view ToString(AnalyticsDependencyStatus status) {
    switch (status) {
        case AnalyticsDependencyStatus::Available: return "Available";
        case AnalyticsDependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
        case AnalyticsDependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
        case AnalyticsDependencyStatus::UnavailableMissing: return "UnavailableMissing";
        case AnalyticsDependencyStatus::UnavailablePermission: return "UnavailablePermission";
        case AnalyticsDependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
        case AnalyticsDependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
        case AnalyticsDependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new status isn't handled.
    return "Unknown";
}

std::string AnalyticsParameter::ToString() const {
    // A string is appended unchanged and a number goes through fmt: the name "level" with the
    // integer 3 gives "level=3".
    return std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) return Name + "=" + v;
            else return fmt::format("{}={}", Name, v);
        },
        Value);
}

namespace {
std::atomic<AnalyticsDependencyStatus>& status() {
    static std::atomic<AnalyticsDependencyStatus> s{AnalyticsDependencyStatus::Available};
    return s;
}
std::shared_ptr<IAnalyticsService>& analyticsSlot() {
    static std::shared_ptr<IAnalyticsService> s = std::make_shared<RecordingAnalyticsService>();
    return s;
}
}  // namespace

void RecordingAnalyticsService::CheckAndFixDependencies(std::function<void(AnalyticsDependencyStatus)> done) {
    // Read once, so the log and the callback see the same status even if it is changed meanwhile.
    // The callback runs on the calling thread before this returns, and an empty one is skipped
    // after the check is logged.
    auto s = status().load();
    PlatformCallLog::Record("Analytics", "CheckAndFixDependencies", {std::string(ToString(s))});
    if (done) done(s);
}

void RecordingAnalyticsService::LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
    // The event name comes first, then the parameters in the caller's order.
    std::vector<std::string> args{name};
    for (const auto& p : parameters) args.push_back(p.ToString());
    PlatformCallLog::Record("Analytics", "LogEvent", std::move(args));
}

void RecordingAnalyticsService::SetDependencyStatus(AnalyticsDependencyStatus s) { status() = s; }

IAnalyticsService& AnalyticsService::Current() { return *analyticsSlot(); }
void AnalyticsService::Set(std::shared_ptr<IAnalyticsService> service) {
    // Null installs a fresh recording service, so Current has an object to dereference.
    analyticsSlot() = service ? std::move(service) : std::make_shared<RecordingAnalyticsService>();
}

}  // namespace Tech::Velmo::Host

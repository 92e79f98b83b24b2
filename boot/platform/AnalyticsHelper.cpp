#include "boot/platform/AnalyticsHelper.h"

#include <fmt/format.h>

#include <cmath>

#include "boot/LogHelper.h"
#include "host/core/Application.h"
#include "host/core/ThreadId.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

using Tech::Velmo::Host::AnalyticsDependencyStatus;
using Tech::Velmo::Host::AnalyticsParameter;
using Tech::Velmo::Host::AnalyticsService;
using Tech::Velmo::Host::IAnalyticsService;

namespace {
struct Carried {
    double revenue = 0;
};
// Carried revenue is the run's.
double& carried() {
    return Tech::Velmo::Sys::RunContext::Current().Get<Carried>().revenue;
}

void onDependencies(AnalyticsDependencyStatus status) {
    if (status == AnalyticsDependencyStatus::Available) {
        LogHelper::Log("AnalyticsHelper", "Analytics Init Successful");
    } else {
        LogHelper::LogError("AnalyticsHelper", fmt::format("Analytics Init Failed: {0}", Tech::Velmo::Host::ToString(status)));
    }
}
}  // namespace

double AnalyticsHelper::TotalRevenue() {
    return carried();
}

void AnalyticsHelper::Init() {
    AnalyticsService::Current().CheckAndFixDependencies([](AnalyticsDependencyStatus status) {
        // The service may answer on its own thread; the outcome is handled on the main thread.
        auto* app = Tech::Velmo::Host::Application::Current();
        if (!app || app->MainThreadId() == Tech::Velmo::Host::CurrentThreadId()) {
            onDependencies(status);
        } else {
            Tech::Velmo::Stage::Threads::MainThreadCallback::Add(Tech::Velmo::Sys::Delegate<void()>([status] { onDependencies(status); }));
        }
    });
}

void AnalyticsHelper::ReportRewardAd(const Tech::Velmo::Host::AdImpression& adInfo) {
    auto& service = AnalyticsService::Current();
    // A revenue that is not a finite number is reported with its impression but kept out of
    // the total, which it would otherwise hold below the threshold for the rest of the run.
    double& totalRevenue = carried();
    if (std::isfinite(adInfo.Revenue)) totalRevenue += adInfo.Revenue;
    if (totalRevenue >= RevenueThreshold) {
        service.LogEvent("Total_Ads_Revenue_001", {{"value", totalRevenue}, {"currency", std::string("USD")}});
        totalRevenue = 0;
    }
    std::vector<AnalyticsParameter> parameters = {
        {"ad_platform", adInfo.NetworkName}, {"ad_source", adInfo.NetworkName},   {"ad_format", adInfo.AdFormat},
        {"ad_unit_name", adInfo.AdUnitIdentifier}, {"value", adInfo.Revenue}, {"currency", std::string("USD")},
    };
    service.LogEvent("Ad_Impression_Revenue", parameters);
    service.LogEvent(std::string(IAnalyticsService::EventAdImpression), parameters);
}

/*
 * Checks the platform services that record calls instead of making them. Calls made through the
 * Current() services and SystemShell end up in one shared PlatformCallLog, in call order, and are
 * echoed to the engine log. That log outlives a test, so each test clears it when done.
 */
#include <gtest/gtest.h>

#include "host/platform/AnalyticsService.h"
#include "host/platform/CrashReportService.h"
#include "host/core/EngineLog.h"
#include "host/platform/PlatformCallLog.h"
#include "host/platform/PushService.h"
#include "host/core/SystemShell.h"

using namespace Tech::Velmo::Host;

TEST(PlatformServicesTest, RecordersKeepAndLogEveryCall) {
    // Earlier tests may have left calls behind, and the checks below count and index from the
    // first one.
    PlatformCallLog::Clear();
    ScopedEngineLogCapture log;
    PushService::Current().SetAlias(3, "hero");
    PushService::Current().SetTags(4, {"a", "b"});
    CrashReportService::Current().Init("0123456789");
    AnalyticsService::Current().LogEvent("Total_Ads_Revenue_001", {{"value", 0.012}, {"currency", std::string("USD")}});
    SystemShell::OpenURL("https://example.invalid/store");

    auto calls = PlatformCallLog::Calls();
    // An ASSERT, because the indexing below would run past the end if a call were missing.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].ToString(), "Push.SetAlias(3, hero)");
    EXPECT_EQ(calls[1].ToString(), "Push.SetTags(4, [a,b])");
    EXPECT_EQ(calls[2].ToString(), "CrashReport.Init(0123456789)");
    EXPECT_EQ(calls[3].ToString(), "Analytics.LogEvent(Total_Ads_Revenue_001, value=0.012, currency=USD)");
    EXPECT_EQ(calls[4].ToString(), "System.OpenURL(https://example.invalid/store)");
    EXPECT_EQ(PlatformCallLog::CallsOf("Push").size(), 2u);
    EXPECT_EQ(log->Count("[platform] Push.SetAlias(3, hero)"), 1u);
    PlatformCallLog::Clear();
}

TEST(PlatformServicesTest, DependencyCheckAnswersWithTheConfiguredStatus) {
    std::vector<AnalyticsDependencyStatus> seen;
    RecordingAnalyticsService::SetDependencyStatus(AnalyticsDependencyStatus::UnavailableMissing);
    AnalyticsService::Current().CheckAndFixDependencies([&](AnalyticsDependencyStatus s) { seen.push_back(s); });
    // Changed between the two checks, so each answer shows the status set at its own call. It also
    // leaves Available in place for later tests.
    RecordingAnalyticsService::SetDependencyStatus(AnalyticsDependencyStatus::Available);
    AnalyticsService::Current().CheckAndFixDependencies([&](AnalyticsDependencyStatus s) { seen.push_back(s); });
    // No frame is stepped before this, so both callbacks must already have run.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(ToString(seen[0]), "UnavailableMissing");
    EXPECT_EQ(seen[1], AnalyticsDependencyStatus::Available);
    PlatformCallLog::Clear();
}

/*
 * Checks the exact platform calls and log lines that the analytics and crash report helpers
 * produce. Calls go to a shared PlatformCallLog, which the tests clear between steps so that
 * indexes and counts start from zero. The revenue total is shared as well and carries over from
 * one report to the next, so the order of the reports matters. The last test swaps in a service
 * that answers from another thread and steps the app to see the answer handled.
 */
#include <cmath>
#include <thread>

#include "boot/platform/AnalyticsHelper.h"
#include "boot/platform/CrashReportHelper.h"
#include "boot/platform/ReportHelper.h"
#include "host/core/EngineLog.h"
#include "host/platform/PlatformCallLog.h"
#include "host/core/PlayerPrefs.h"
#include "tests/boot/BootFixture.h"

using Tech::Velmo::Host::AdImpression;
using Tech::Velmo::Host::PlatformCallLog;
using Tech::Velmo::Host::ScopedEngineLogCapture;

namespace {
std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& c : PlatformCallLog::CallsOf("Analytics", "LogEvent")) out.push_back(c.ToString());
    return out;
}
}  // namespace

TEST(AnalyticsHelperTest, RevenueThresholdCarriesSmallImpressions) {
    PlatformCallLog::Clear();
    AdImpression ad{0.006, "AppLovin", "REWARDED", "unit-1", ""};
    AnalyticsHelper::ReportRewardAd(ad);
    // The opening parenthesis is cut off again by substr(1) below, because in the logged text the
    // event name comes directly after it.
    std::string impression =
        "(ad_platform=AppLovin, ad_source=AppLovin, ad_format=REWARDED, ad_unit_name=unit-1, value=0.006, currency=USD)";
    EXPECT_EQ(events(), (std::vector<std::string>{"Analytics.LogEvent(Ad_Impression_Revenue, " + impression.substr(1),
                                                  "Analytics.LogEvent(ad_impression, " + impression.substr(1)}));
    EXPECT_DOUBLE_EQ(AnalyticsHelper::TotalRevenue(), 0.006);
    PlatformCallLog::Clear();
    // 0.006 + 0.006 = 0.012 passes the threshold of 0.01. The event for it comes before the two
    // impression events, carries the whole sum and sets the total back to 0.
    AnalyticsHelper::ReportRewardAd(ad);
    auto second = events();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], "Analytics.LogEvent(Total_Ads_Revenue_001, value=0.012, currency=USD)");
    EXPECT_EQ(AnalyticsHelper::TotalRevenue(), 0.0);

    PlatformCallLog::Clear();
    // Exactly 0.01 from a total of 0 is enough, so the threshold itself counts as reached.
    AnalyticsHelper::ReportRewardAd({0.01, "n", "f", "u", ""});
    EXPECT_EQ(events().at(0), "Analytics.LogEvent(Total_Ads_Revenue_001, value=0.01, currency=USD)");
    PlatformCallLog::Clear();
    AnalyticsHelper::ReportRewardAd({std::nan(""), "n", "f", "u", ""});
    EXPECT_EQ(events().size(), 2u);  // a revenue that is not a number never reaches the threshold
    // ... and does not stop later revenue from reaching it.
    for (double bad : {-HUGE_VAL, std::nan("")}) AnalyticsHelper::ReportRewardAd({bad, "n", "f", "u", ""});
    // Neither value may stay in the total: a sum with NaN is NaN, and minus infinity plus any
    // finite revenue stays minus infinity.
    EXPECT_EQ(AnalyticsHelper::TotalRevenue(), 0.0);
    PlatformCallLog::Clear();
    AnalyticsHelper::ReportRewardAd({0.006, "n", "f", "u", ""});
    AnalyticsHelper::ReportRewardAd({0.006, "n", "f", "u", ""});
    // Index 2 because the first report adds only its two impression events, at 0 and 1; the second
    // report then starts with the threshold event.
    EXPECT_EQ(events().at(2), "Analytics.LogEvent(Total_Ads_Revenue_001, value=0.012, currency=USD)");
    EXPECT_EQ(AnalyticsHelper::TotalRevenue(), 0.0);
    PlatformCallLog::Clear();
}

TEST(AnalyticsHelperTest, InitLogsTheDependencyOutcome) {
    using Tech::Velmo::Host::AnalyticsDependencyStatus;
    using Tech::Velmo::Host::RecordingAnalyticsService;
    ScopedEngineLogCapture log;
    AnalyticsHelper::Init();
    RecordingAnalyticsService::SetDependencyStatus(AnalyticsDependencyStatus::UnavailableUpdating);
    AnalyticsHelper::Init();
    // The status is shared by the whole process, so it is set back for later tests.
    RecordingAnalyticsService::SetDependencyStatus(AnalyticsDependencyStatus::Available);
    EXPECT_EQ(log->Count("<color=cyan>[AnalyticsHelper]</color> Analytics Init Successful"), 1u);
    EXPECT_EQ(log->Count("<color=cyan>[AnalyticsHelper]</color> Analytics Init Failed: UnavailableUpdating"), 1u);
    PlatformCallLog::Clear();
}

class CrashReportHelperTest : public velmo::test::BootFolders {};

TEST_F(CrashReportHelperTest, InitSetsTheLastPlayerAsUser) {
    using Tech::Velmo::Host::PlayerPrefs;
    ASSERT_TRUE(PlayerPrefs::Init(data.string()));
    PlatformCallLog::Clear();
    CrashReportHelper::Init();
    PlayerPrefs::SetString("LAST_LOGIN_PLAYER_ID", "10086");
    // Runs again now that a player is stored; the first run found none and sent an empty user id.
    CrashReportHelper::Init();
    PlayerPrefs::Close();
    auto calls = PlatformCallLog::CallsOf("CrashReport");
    // Three calls for each Init: 0 to 2 belong to the first, 3 to 5 to the second.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].ToString(), "CrashReport.Init(" + CrashReportHelper::CrashReportAppId + ")");
    EXPECT_EQ(calls[1].ToString(), "CrashReport.EnableUncaughtExceptionHandler(True)");
    EXPECT_EQ(calls[2].ToString(), "CrashReport.SetUserId()");
    EXPECT_EQ(calls[5].ToString(), "CrashReport.SetUserId(10086)");
    EXPECT_EQ(CrashReportHelper::CrashReportAppId.size(), 10u);
    PlatformCallLog::Clear();
    ReportHelper::ReportCustom("x", {});  // does nothing
}

namespace {
// Answers the dependency check from its own thread, as a real service does.
class ThreadedAnalytics : public Tech::Velmo::Host::IAnalyticsService {
public:
    void CheckAndFixDependencies(std::function<void(Tech::Velmo::Host::AnalyticsDependencyStatus)> done) override {
        // The join means done has already run on the other thread when this returns, so the test
        // needs no waiting.
        std::thread([done] { done(Tech::Velmo::Host::AnalyticsDependencyStatus::Available); }).join();
    }
    void LogEvent(const std::string&, const std::vector<Tech::Velmo::Host::AnalyticsParameter>&) override {}
};
}  // namespace

class AnalyticsThreadTest : public velmo::test::BootApp {};

TEST_F(AnalyticsThreadTest, AnswerFromAnotherThreadIsHandledOnTheMainThread) {
    StartApp();
    Tech::Velmo::Stage::Core::VelmoEngine::Start(false);
    Tech::Velmo::Host::AnalyticsService::Set(std::make_shared<ThreadedAnalytics>());
    AnalyticsHelper::Init();
    // Taken out only after Init has returned, by which time the service has given its answer.
    Tech::Velmo::Host::AnalyticsService::Set(nullptr);
    // The answer has arrived but must not be handled yet; the log line appears only once Step runs
    // the main thread's work.
    EXPECT_EQ(engineLog->Count("Analytics Init Successful"), 0u);
    Step(2);
    EXPECT_EQ(engineLog->Count("<color=cyan>[AnalyticsHelper]</color> Analytics Init Successful"), 1u);
}

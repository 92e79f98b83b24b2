#pragma once
// Analytics events for ad revenue.

#include "host/platform/AnalyticsService.h"

#include "boot/Export.h"

class VELMO_BOOT_API AnalyticsHelper {
public:
    // Revenue below this (in the currency unit) is carried over to the next impression.
    static constexpr double RevenueThreshold = 0.01;

    static void Init();
    // Logs one ad impression and, when the carried revenue reaches the threshold, the threshold event.
    static void ReportRewardAd(const Tech::Velmo::Host::AdImpression& adInfo);

    // Revenue carried since the last threshold event.
    static double TotalRevenue();

};

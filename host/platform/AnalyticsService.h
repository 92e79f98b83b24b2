#pragma once
// The analytics service and the ads-mediation service's impression record.
// The headless service records every event; its dependency check answers
// at once with a configurable status.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

enum class AnalyticsDependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther,
};

VELMO_HOST_API std::string_view ToString(AnalyticsDependencyStatus status);

struct VELMO_HOST_API AnalyticsParameter {
    std::string Name;
    std::variant<std::string, double, long long> Value;

    // "name=value" with doubles in shortest round-trip form.
    std::string ToString() const;
};

// One ad impression as the ads-mediation service reports it.
struct VELMO_HOST_API AdImpression {
    double Revenue = 0;
    std::string NetworkName;
    std::string AdFormat;
    std::string AdUnitIdentifier;
    std::string Placement;
};

class VELMO_HOST_API IAnalyticsService {
public:
    static constexpr std::string_view EventAdImpression = "ad_impression";

    virtual ~IAnalyticsService() = default;
    // Checks and repairs the service's dependencies; `done` runs on the main thread.
    virtual void CheckAndFixDependencies(std::function<void(AnalyticsDependencyStatus)> done) = 0;
    virtual void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) = 0;
};

class VELMO_HOST_API RecordingAnalyticsService : public IAnalyticsService {
public:
    void CheckAndFixDependencies(std::function<void(AnalyticsDependencyStatus)> done) override;
    void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) override;

    // The status the next dependency checks answer with (Available by default).
    static void SetDependencyStatus(AnalyticsDependencyStatus status);
};

class VELMO_HOST_API AnalyticsService {
public:
    static IAnalyticsService& Current();
    static void Set(std::shared_ptr<IAnalyticsService> service);
};

}  // namespace Tech::Velmo::Host

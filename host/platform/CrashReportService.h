#pragma once
// The crash-report service. The headless service records every call.

#include <memory>
#include <string>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ICrashReportService {
public:
    virtual ~ICrashReportService() = default;
    virtual void Init(const std::string& appId) = 0;
    virtual void EnableUncaughtExceptionHandler(bool enable) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
};

class VELMO_HOST_API RecordingCrashReportService : public ICrashReportService {
public:
    void Init(const std::string& appId) override;
    void EnableUncaughtExceptionHandler(bool enable) override;
    void SetUserId(const std::string& userId) override;
};

class VELMO_HOST_API CrashReportService {
public:
    static ICrashReportService& Current();
    static void Set(std::shared_ptr<ICrashReportService> service);
};

}  // namespace Tech::Velmo::Host

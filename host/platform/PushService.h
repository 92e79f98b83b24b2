#pragma once
// The push-notification service. The headless service records every call;
// it answers nothing, so no callback ever arrives on the receiver node.

#include <memory>
#include <string>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API IPushService {
public:
    virtual ~IPushService() = default;
    virtual void SetDebug(bool enable) = 0;
    virtual void SetAuthorization(bool enable) = 0;
    // `receiverNode` names the scene node whose components get the callbacks.
    virtual void Init(const std::string& receiverNode) = 0;
    virtual std::string GetRegistrationId() = 0;
    virtual void SetAlias(int sequence, const std::string& alias) = 0;
    virtual void SetTags(int sequence, const std::vector<std::string>& tags) = 0;
    virtual void AddTags(int sequence, const std::vector<std::string>& tags) = 0;
    virtual void AddLocalNotification(int builderId, const std::string& content, const std::string& title, int notificationId,
                                      int delay, const std::string& extras) = 0;
    virtual void ClearAllNotifications() = 0;
    virtual void SetBadge(int number) = 0;
};

class VELMO_HOST_API RecordingPushService : public IPushService {
public:
    void SetDebug(bool enable) override;
    void SetAuthorization(bool enable) override;
    void Init(const std::string& receiverNode) override;
    std::string GetRegistrationId() override;
    void SetAlias(int sequence, const std::string& alias) override;
    void SetTags(int sequence, const std::vector<std::string>& tags) override;
    void AddTags(int sequence, const std::vector<std::string>& tags) override;
    void AddLocalNotification(int builderId, const std::string& content, const std::string& title, int notificationId, int delay,
                              const std::string& extras) override;
    void ClearAllNotifications() override;
    void SetBadge(int number) override;
};

class VELMO_HOST_API PushService {
public:
    // The process's service; the recording one unless replaced.
    static IPushService& Current();
    static void Set(std::shared_ptr<IPushService> service);
};

}  // namespace Tech::Velmo::Host

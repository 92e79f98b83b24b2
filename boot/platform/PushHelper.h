#pragma once
// Push and local notifications. A component on the node "PushHelper" (which
// survives scene changes): the push service calls back by method name on
// that node. On the debug channel nothing is sent to the service.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "boot/Export.h"
#include "boot/ILog.h"
#include "host/core/Component.h"

class VELMO_BOOT_API PushHelper : public Tech::Velmo::Host::Component, public virtual ILog {
public:
    enum class LocalNotificationID : std::int32_t { ActivityStart = 1 };

    struct PushData {
        PushData(LocalNotificationID id, std::int32_t time, std::string title_, std::string content_)
            : PushId(id), RemainTime(time), title(std::move(title_)), content(std::move(content_)) {}
        LocalNotificationID PushId;
        std::int32_t RemainTime;
        std::string title;
        std::string content;
    };

    PushHelper();

    // The one live component, null until Init.
    // The run's helper, once Init made it.
    static const std::shared_ptr<PushHelper>& Instance();
    static void Init();

    std::string GetRegistrationId();
    void SetAlias(const std::string& alias);
    void SetTags(const std::vector<std::string>& tags);
    void AddTags(const std::vector<std::string>& tags);
    // Queues a notification; AddLocalNotification() hands the queue to the service.
    void AddLocalNotification(LocalNotificationID id, std::int32_t time, const std::string& title, const std::string& content);
    void AddLocalNotification();
    void ClearAllLocalNotification();

    // Callbacks of the push service.
    void OnReceiveMessage(const std::string& jsonStr);
    void OnReceiveNotification(const std::string& jsonStr);
    void OnOpenNotification(const std::string& jsonStr);
    void OnPushTagOperateResult(const std::string& result);
    void OnPushAliasOperateResult(const std::string& result);
    void OnGetRegistrationId(const std::string& result);
    void OnMobileNumberOperatorResult(const std::string& result);

    const std::deque<PushData>& PushDataQue() const { return pushDataQue; }
    std::int32_t CallbackId() const { return callbackId; }

private:
    std::deque<PushData> pushDataQue;
    std::int32_t callbackId = 0;
};

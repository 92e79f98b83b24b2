/*
 * Links the game to the push service in both directions. Init creates the node with its component
 * and, off the debug channel, gives the service the node's name; results come back as named
 * messages, which the handlers only log. Local notifications take two steps: the form with
 * arguments fills a queue, and the form without arguments empties it into the service. Alias and
 * tag requests draw their numbers from one shared counter.
 */
#include "boot/platform/PushHelper.h"

#include "velmo_lite/Sys/RunContext.h"

#include <any>

#include "boot/LogExtension.h"
#include "boot/PlatformUtil.h"
#include "host/core/ComponentRegistry.h"
#include "host/platform/PushService.h"
#include "host/scene/SceneNode.h"

using Tech::Velmo::Host::PushService;
using Tech::Velmo::Host::SceneNode;

VELMO_HOST_COMPONENT(PushHelper)

PushHelper::PushHelper() {
    auto declare = [this](const char* name, void (PushHelper::*method)(const std::string&)) {
        DeclareMessage(name, [this, method](const std::any& arg) {
            // A payload that is not a string reaches the handler as an empty string, so the
            // message is still logged.
            const auto* text = std::any_cast<std::string>(&arg);
            (this->*method)(text ? *text : std::string());
        });
    };
    declare("OnReceiveMessage", &PushHelper::OnReceiveMessage);
    declare("OnReceiveNotification", &PushHelper::OnReceiveNotification);
    declare("OnOpenNotification", &PushHelper::OnOpenNotification);
    declare("OnPushTagOperateResult", &PushHelper::OnPushTagOperateResult);
    declare("OnPushAliasOperateResult", &PushHelper::OnPushAliasOperateResult);
    declare("OnGetRegistrationId", &PushHelper::OnGetRegistrationId);
    declare("OnMobileNumberOperatorResult", &PushHelper::OnMobileNumberOperatorResult);
}

namespace {
struct HelperOfRun {
    std::shared_ptr<PushHelper> instance;
};
}  // namespace

const std::shared_ptr<PushHelper>& PushHelper::Instance() {
    return Tech::Velmo::Sys::RunContext::Current().Get<HelperOfRun>().instance;
}

void PushHelper::Init() {
    auto& instance = Tech::Velmo::Sys::RunContext::Current().Get<HelperOfRun>().instance;
    // A second call in the same run stops here, so there is one node and the service is set up
    // once.
    if (instance) return;
    auto node = SceneNode::Create("PushHelper");
    node->MarkSurviveSceneChange();
    // Stored before the service starts, so Instance() already returns the helper while the service
    // initialises.
    instance = node->AddComponent<PushHelper>();
    if (!PlatformUtil::IsDebugPlatform()) {
        auto& service = PushService::Current();
        service.SetDebug(true);
        service.SetAuthorization(true);
        service.Init(node->Name());
    }
}

std::string PushHelper::GetRegistrationId() {
    if (PlatformUtil::IsDebugPlatform()) return "";
    return PushService::Current().GetRegistrationId();
}

void PushHelper::SetAlias(const std::string& alias) {
    if (PlatformUtil::IsDebugPlatform()) return;
    // The current number is sent and then advanced: on a new helper, SetAlias followed by SetTags
    // sends 0 and 1. On the debug channel the early return leaves the counter as it is.
    PushService::Current().SetAlias(callbackId, alias);
    ++callbackId;
}

void PushHelper::SetTags(const std::vector<std::string>& tags) {
    if (PlatformUtil::IsDebugPlatform()) return;
    PushService::Current().SetTags(callbackId, tags);
    ++callbackId;
}

void PushHelper::AddTags(const std::vector<std::string>& tags) {
    if (PlatformUtil::IsDebugPlatform()) return;
    PushService::Current().AddTags(callbackId, tags);
    ++callbackId;
}

// Queues on the debug channel as well; there the entries stay in the queue, because the sending
// form returns early.
void PushHelper::AddLocalNotification(LocalNotificationID id, std::int32_t time, const std::string& title, const std::string& content) {
    pushDataQue.emplace_back(id, time, title, content);
}

void PushHelper::AddLocalNotification() {
    if (PlatformUtil::IsDebugPlatform()) return;
    auto& service = PushService::Current();
    while (!pushDataQue.empty()) {
        // The entry leaves the queue before it is handed over, so if the service throws, the next
        // call goes on with the one after it.
        PushData data = std::move(pushDataQue.front());
        pushDataQue.pop_front();
        // The content goes before the title here, the reverse of their order in PushData. Both are
        // strings, so the compiler would not notice a swap.
        service.AddLocalNotification(0, data.content, data.title, static_cast<int>(data.PushId), data.RemainTime, "");
    }
}

void PushHelper::ClearAllLocalNotification() {
    if (PlatformUtil::IsDebugPlatform()) return;
    // Only the service is cleared. Entries still in pushDataQue stay there and go out with the
    // next AddLocalNotification().
    PushService::Current().ClearAllNotifications();
    PushService::Current().SetBadge(0);
}

void PushHelper::OnReceiveMessage(const std::string& jsonStr) { LogExtension::Log(this, "OnReceiveMessage: " + jsonStr); }
void PushHelper::OnReceiveNotification(const std::string& jsonStr) { LogExtension::Log(this, "OnReceiveNotification: " + jsonStr); }
void PushHelper::OnOpenNotification(const std::string& jsonStr) { LogExtension::Log(this, "OnOpenNotification: " + jsonStr); }
void PushHelper::OnPushTagOperateResult(const std::string& result) { LogExtension::Log(this, "OnPushTagOperateResult: " + result); }
void PushHelper::OnPushAliasOperateResult(const std::string& result) { LogExtension::Log(this, "OnPushAliasOperateResult: " + result); }
void PushHelper::OnGetRegistrationId(const std::string& result) { LogExtension::Log(this, "OnGetRegistrationId: " + result); }
void PushHelper::OnMobileNumberOperatorResult(const std::string& result) {
    LogExtension::Log(this, "OnMobileNumberOperatorResult: " + result);
}

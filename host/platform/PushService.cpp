/*
 * Turns push calls into text entries in the platform call log. Callers reach the service through a
 * shared slot that starts out holding a recorder and can be given another service. The recorder's
 * methods all go through one helper that fixes the service name, so their entries can be looked up
 * under "Push".
 */
#include "host/platform/PushService.h"

#include "host/platform/PlatformCallLog.h"

namespace Tech::Velmo::Host {

namespace {
std::string boolText(bool b) { return b ? "True" : "False"; }
// Makes a list one argument whatever its length: tags a and b give "[a,b]", no tags give "[]".
std::string join(const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
    return s + "]";
}
// Made on first use and returned by reference, so a new service can be put in place.
std::shared_ptr<IPushService>& pushSlot() {
    static std::shared_ptr<IPushService> s = std::make_shared<RecordingPushService>();
    return s;
}
void rec(std::string method, std::vector<std::string> args = {}) { PlatformCallLog::Record("Push", std::move(method), std::move(args)); }
}  // namespace

void RecordingPushService::SetDebug(bool enable) { rec("SetDebug", {boolText(enable)}); }
void RecordingPushService::SetAuthorization(bool enable) { rec("SetAuthorization", {boolText(enable)}); }
void RecordingPushService::Init(const std::string& receiverNode) { rec("Init", {receiverNode}); }
std::string RecordingPushService::GetRegistrationId() {
    rec("GetRegistrationId");
    return "headless-registration-id";
}
void RecordingPushService::SetAlias(int sequence, const std::string& alias) { rec("SetAlias", {std::to_string(sequence), alias}); }
void RecordingPushService::SetTags(int sequence, const std::vector<std::string>& tags) { rec("SetTags", {std::to_string(sequence), join(tags)}); }
void RecordingPushService::AddTags(int sequence, const std::vector<std::string>& tags) { rec("AddTags", {std::to_string(sequence), join(tags)}); }
void RecordingPushService::AddLocalNotification(int builderId, const std::string& content, const std::string& title, int notificationId,
                                                int delay, const std::string& extras) {
    rec("AddLocalNotification", {std::to_string(builderId), content, title, std::to_string(notificationId), std::to_string(delay), extras});
}
void RecordingPushService::ClearAllNotifications() { rec("ClearAllNotifications"); }
void RecordingPushService::SetBadge(int number) { rec("SetBadge", {std::to_string(number)}); }

// The reference does not keep the service alive: a later Set may destroy it, so fetch it again
// rather than store it.
IPushService& PushService::Current() { return *pushSlot(); }
void PushService::Set(std::shared_ptr<IPushService> service) {
    // Null puts in a fresh recorder, so the slot is never empty and Current can dereference it
    // unchecked.
    pushSlot() = service ? std::move(service) : std::make_shared<RecordingPushService>();
}

}  // namespace Tech::Velmo::Host

/*
 * Follows the push helper from app start to the requests it makes of the push service, read back
 * from the process-wide call log. Each test begins with boot(), which prepares the channel and
 * creates the helper. The channel decides the outcome: on "debug" nothing reaches the service, on
 * a publisher channel the requests are logged. Messages in the other direction arrive by name on
 * the helper's scene node.
 */
#include "host/platform/PlatformCallLog.h"
#include "host/scene/SceneNode.h"
#include "tests/boot/BootFixture.h"

using Tech::Velmo::Host::PlatformCallLog;
using Tech::Velmo::Host::SceneNode;

namespace {
std::vector<std::string> pushCalls() {
    std::vector<std::string> out;
    for (const auto& c : PlatformCallLog::CallsOf("Push")) out.push_back(c.ToString());
    return out;
}
}  // namespace

class PushHelperTest : public velmo::test::BootApp {
protected:
    // The channel must be loaded before Init, which already talks to the service on a publisher
    // channel. Clearing the log just before Init leaves only the helper's own calls in it.
    void boot(const std::string& channel) {
        write(install / "platform_config", channel);
        StartApp();
        PlatformUtil::LoadPlatformConfig();
        PlatformCallLog::Clear();
        PushHelper::Init();
    }
    void TearDown() override {
        PlatformCallLog::Clear();
        velmo::test::BootApp::TearDown();
    }
};

TEST_F(PushHelperTest, DebugChannelSendsNothing) {
    boot("debug");
    auto push = PushHelper::Instance();
    ASSERT_TRUE(push);
    auto node = SceneNode::Find("PushHelper");
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->SurvivesSceneChange());
    EXPECT_EQ(push->GetRegistrationId(), "");
    push->SetAlias("hero");
    push->SetTags({"a"});
    // Requests that are not sent use up no id, so two calls leave the counter at 0.
    EXPECT_EQ(push->CallbackId(), 0);
    push->AddLocalNotification(PushHelper::LocalNotificationID::ActivityStart, 60, "t", "c");
    push->AddLocalNotification();
    push->ClearAllLocalNotification();
    EXPECT_EQ(push->PushDataQue().size(), 1u);  // stays queued on the debug channel
    EXPECT_TRUE(pushCalls().empty());
    PushHelper::Init();
    EXPECT_EQ(PushHelper::Instance(), push);  // idempotent
}

TEST_F(PushHelperTest, PublisherChannelTalksToTheService) {
    boot("android_zorv_gp");
    EXPECT_EQ(pushCalls(), (std::vector<std::string>{"Push.SetDebug(True)", "Push.SetAuthorization(True)", "Push.Init(PushHelper)"}));
    PlatformCallLog::Clear();
    auto push = PushHelper::Instance();
    push->SetAlias("hero");
    push->SetTags({"a", "b"});
    push->AddTags({"c"});
    // The requests took ids 0, 1 and 2, as the log below shows, and 3 is the next one.
    EXPECT_EQ(push->CallbackId(), 3);
    push->AddLocalNotification();  // empty queue: nothing
    push->AddLocalNotification(PushHelper::LocalNotificationID::ActivityStart, 60, "t1", "c1");
    push->AddLocalNotification(PushHelper::LocalNotificationID::ActivityStart, 120, "t2", "c2");
    push->AddLocalNotification();
    // The call without arguments has sent both entries, oldest first, and emptied the queue.
    EXPECT_TRUE(push->PushDataQue().empty());
    push->ClearAllLocalNotification();
    EXPECT_EQ(pushCalls(), (std::vector<std::string>{"Push.SetAlias(0, hero)", "Push.SetTags(1, [a,b])", "Push.AddTags(2, [c])",
                                                     "Push.AddLocalNotification(0, c1, t1, 1, 60, )",
                                                     "Push.AddLocalNotification(0, c2, t2, 1, 120, )", "Push.ClearAllNotifications()",
                                                     "Push.SetBadge(0)"}));
    EXPECT_EQ(push->GetRegistrationId(), "headless-registration-id");
}

TEST_F(PushHelperTest, ServiceCallbacksArriveByNameOnTheNode) {
    boot("debug");
    auto node = SceneNode::Find("PushHelper");
    ASSERT_TRUE(node);
    // The handler is looked up by its name as text, so renaming the method would break delivery
    // without a compile error.
    EXPECT_TRUE(node->SendMessage("OnReceiveNotification", std::string("{\"id\":1}")));
    EXPECT_TRUE(node->SendMessage("OnGetRegistrationId", std::string("abc")));
    EXPECT_EQ(engineLog->Count("<color=cyan>[PushHelper]</color> OnReceiveNotification: {\"id\":1}"), 1u);
    EXPECT_EQ(engineLog->Count("<color=cyan>[PushHelper]</color> OnGetRegistrationId: abc"), 1u);
}

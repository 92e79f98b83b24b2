/*
 * Packs JSON node descriptions into in-memory asset bundles, loads them back as SceneNodeTemplate
 * assets and checks the node trees they produce, or the refusal when a description is malformed. A
 * registered probe component records in static fields what it sees on waking, which shows whether
 * the tree was complete by then. A last test follows EventSystem::Current as the dispatcher is
 * switched off and on. Each test creates its own Application before touching any node or bundle.
 */
#include <gtest/gtest.h>

#include "host/core/Application.h"
#include "host/assets/AssetBundle.h"
#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/input/EventSystem.h"
#include "host/scene/SceneNode.h"
#include "host/scene/SceneNodeTemplate.h"

using namespace Tech::Velmo::Host;

namespace {

// Records, at Awake, what of the tree already exists.
class TemplateProbe : public Component {
public:
    static inline int awakes = 0;
    static inline bool sawChildAtAwake = false;
    static inline std::string message;

    // The handler unpacks exactly a std::string, so the sender must pass that type; any_cast
    // throws std::bad_any_cast for a string literal stored as const char*.
    TemplateProbe() {
        DeclareMessage("Hello", [](const std::any& a) { message = std::any_cast<std::string>(a); });
    }

protected:
    void Awake() override {
        ++awakes;
        // Each Awake overwrites the flag. A probe on the button would find no Panel/Button beneath
        // itself and set it to false, so the result also relies on that probe staying asleep.
        sawChildAtAwake = Node() && Node()->FindChild("Panel/Button") != nullptr;
    }
};

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Components appear in both accepted forms, an object with a "type" and a bare string.
// NoSuchComponent is there to show that an unknown class costs only a log line, not the whole
// tree.
const char* kTemplate = R"({
  "name": "Screen", "layer": "UI", "position": [1, 2, 3],
  "components": [{"type": "TemplateProbe"}, {"type": "NoSuchComponent"}],
  "children": [
    {"name": "Panel", "scale": [2, 2, 1], "children": [
      {"name": "Button", "active": false, "tag": "Clickable", "components": ["TemplateProbe"]}]}
  ]})";

}  // namespace

// Templates refer to components by name, and this registration is what lets "TemplateProbe" in the
// JSON be resolved to the class.
VELMO_HOST_COMPONENT(TemplateProbe)

TEST(SceneNodeTemplateTest, InstancesTheWholeTreeBeforeAnythingWakes) {
    Application app;
    auto bundle = AssetBundle::LoadFromMemory(AssetBundleWriter("ui").Add("Screen", "SceneNodeTemplate", bytesOf(kTemplate)).ToBytes());
    ASSERT_TRUE(bundle);
    auto tpl = std::dynamic_pointer_cast<SceneNodeTemplate>(bundle->LoadAsset("Screen", "SceneNodeTemplate"));
    ASSERT_TRUE(tpl);
    EXPECT_EQ(bundle->LoadAsset("Screen", "Object"), tpl);

    // The counter is static and outlives a single test, so it is reset just before the instance
    // whose wakes are counted.
    TemplateProbe::awakes = 0;
    ScopedEngineLogCapture log;
    auto a = tpl->Instantiate();
    ASSERT_TRUE(a);
    EXPECT_EQ(TemplateProbe::awakes, 1);  // the inactive button's probe sleeps
    EXPECT_TRUE(TemplateProbe::sawChildAtAwake);
    EXPECT_EQ(log->Count("no component class named 'NoSuchComponent'"), 1u);
    EXPECT_EQ(a->Name(), "Screen");
    EXPECT_EQ(a->Layer(), 5);
    EXPECT_FLOAT_EQ(a->LocalPosition().y, 2);
    auto button = a->FindChild("Panel/Button");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->ActiveSelf());
    EXPECT_EQ(button->Tag(), "Clickable");
    EXPECT_FLOAT_EQ(a->FindChild("Panel")->LocalScale().x, 2);

    // Each instance is its own tree; named messages reach the declared handler.
    auto b = tpl->Instantiate(a.get());
    EXPECT_EQ(b->Parent(), a.get());
    EXPECT_NE(b->FindChild("Panel"), a->FindChild("Panel"));
    EXPECT_TRUE(a->SendMessage("Hello", std::string("hi")));
    EXPECT_EQ(TemplateProbe::message, "hi");
    EXPECT_FALSE(a->SendMessage("Nobody"));

    // The test still holds tpl, so the pointer stays valid after the unload, but the template can
    // no longer produce instances and returns null.
    bundle->Unload(true);
    EXPECT_EQ(tpl->Instantiate(), nullptr);
}

// The bundle itself loads each time, and the fault shows only when the asset is asked for: null
// comes back with one log line naming the asset. An unknown layer or a position with two numbers
// refuses the whole template, unlike an unknown component.
TEST(SceneNodeTemplateTest, MalformedDescriptionsAreRefused) {
    for (const char* bad : {"not json", "[]", R"({"noname": 1})", R"({"name": "x", "layer": "NoLayer"})",
                            R"({"name": "x", "position": [1, 2]})", R"({"name": "x", "children": [5]})"}) {
        ScopedEngineLogCapture log;
        auto bundle = AssetBundle::LoadFromMemory(AssetBundleWriter("bad").Add("T", "SceneNodeTemplate", bytesOf(bad)).ToBytes());
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->LoadAsset("T"), nullptr) << bad;
        EXPECT_EQ(log->Count("Bad scene-node template T"), 1u) << bad;
    }
}

TEST(EventSystemTest, CurrentFollowsTheEnabledDispatcher) {
    Application app;
    EXPECT_EQ(EventSystem::Current(), nullptr);
    auto node = SceneNode::Create("EventSystem");
    // The node is active, so the new component is enabled at once and becomes current without a
    // Step.
    auto es = node->AddComponent<EventSystem>();
    EXPECT_EQ(EventSystem::Current(), es);
    es->SetEnabled(false);
    EXPECT_EQ(EventSystem::Current(), nullptr);
    es->SetEnabled(true);
    EXPECT_EQ(EventSystem::Current(), es);
    EXPECT_TRUE(ComponentRegistry::Find("EventSystem"));
    EXPECT_TRUE(ComponentRegistry::Find("StandaloneInputModule"));
}

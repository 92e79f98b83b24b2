/*
 * Checks the node tree through small hand-built scenes: world and local transforms, lookup by name
 * and path, layers, and the life of templates and their instances. Tests that need an application
 * create a HostApp first, since creating a node without one throws. The Tracked component writes
 * each Awake into a log lent to it through a static pointer, so the template test can compare the
 * exact order of waking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scene/Layers.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// Rotations by 90 degrees leave small float errors, so vectors are compared with a tolerance for
// each axis.
void expectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST(SceneNode, WorldPositionsThroughScaleAndRotation) {
    velmo::test::HostApp host;
    auto parent = SceneNode::Create("p");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalScale({2, 2, 1});
    parent->SetLocalEulerAngles({0, 0, 90});
    auto child = SceneNode::Create("c", parent.get());
    child->SetLocalPosition({1, 0, 0});
    // Scale applies first, then rotation, then translation: (1,0,0) doubles to (2,0,0), turns
    // about z to (0,2,0), and moves by 10 to (10,2,0).
    expectNear(child->Position(), {10, 2, 0});
    child->SetPosition({10, 4, 0});
    // The same steps undone in reverse: (10,4,0) minus the parent's position is (0,4,0), turned
    // back it is (4,0,0), and halved it is (2,0,0).
    expectNear(child->LocalPosition(), {2, 0, 0});

    // Re-parenting keeps the world position unless asked not to.
    child->SetParent(nullptr);
    expectNear(child->Position(), {10, 4, 0});
    // With false the local values stay as they are, so the child keeps (10,4,0) as its local
    // position and moves in the world.
    child->SetParent(parent.get(), false);
    expectNear(child->LocalPosition(), {10, 4, 0});
}

TEST(SceneNode, TreeFindAndCycles) {
    velmo::test::HostApp host;
    auto root = SceneNode::Create("Root");
    auto panel = SceneNode::Create("Panel", root.get());
    auto button = SceneNode::Create("Button", panel.get());
    EXPECT_EQ(root->FindChild("Panel/Button"), button);
    EXPECT_EQ(root->FindChild("Panel/Nope"), nullptr);
    EXPECT_EQ(SceneNode::Find("Button"), button);
    EXPECT_EQ(SceneNode::Find("Root/Panel"), panel);
    panel->SetActive(false);
    // Button's own flag is untouched; it is inactive through its parent, and that is enough to
    // hide it from the global Find.
    EXPECT_EQ(SceneNode::Find("Button"), nullptr);
    EXPECT_EQ(root->FindChild("Panel/Button"), button);  // FindChild sees inactive nodes

    // The request is refused with a log line and the old parent, here none, is kept, so walks up
    // to the root still end.
    root->SetParent(button.get());  // would be its own ancestor
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(host.engineLog->Count("its own ancestor"), 1u);
    EXPECT_EQ(button->Root(), root.get());
    EXPECT_EQ(button->GetScene(), &host.app->ActiveScene());
}

TEST(SceneNode, Layers) {
    EXPECT_EQ(Layers::NameToLayer("UI"), 5);
    EXPECT_EQ(Layers::LayerToName(0), "Default");
    EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
    // A layer number is a bit position in the mask: UI gives 32 and Default gives 1, together 33.
    EXPECT_EQ(Layers::GetMask({"UI", "Default"}), (1 << 5) | 1);
    velmo::test::HostApp host;
    auto n = SceneNode::Create("n");
    n->SetLayer(5);
    // An out-of-range number is ignored rather than clamped, so the layer stays 5.
    n->SetLayer(40);
    EXPECT_EQ(n->Layer(), 5);
}

struct Tracked : Component {
    static inline std::vector<std::string>* log = nullptr;
    int hp = 0;
    // Instantiating a template copies components through this method. It starts from a fresh
    // object and carries hp over by hand, so a field added to the class must be copied here too or
    // instances lose it.
    std::shared_ptr<Component> CloneComponent() const override {
        auto c = std::make_shared<Tracked>();
        c->hp = hp;
        return c;
    }
    // Logs the child count of the root, not of the component's own node. Even Body, which has no
    // children, therefore reports 1 once the whole copy is in place.
    void Awake() override {
        if (log)
            log->push_back("Awake " + NodePtr()->Name() +
                           " children=" + std::to_string(NodePtr()->Root()->ChildCount()));
    }
};

TEST(SceneNode, TemplatesSleepAndInstancesWakeWhenComplete) {
    velmo::test::HostApp host;
    std::vector<std::string> log;
    Tracked::log = &log;
    auto tpl = SceneNode::CreateTemplate("Hero");
    tpl->SetLayer(5);
    tpl->SetLocalPosition({1, 2, 3});
    tpl->AddComponent<Tracked>()->hp = 7;
    auto body = SceneNode::CreateTemplate("Body", tpl.get());
    body->AddComponent<Tracked>();
    EXPECT_TRUE(tpl->IsTemplate());
    EXPECT_FALSE(body->ActiveInHierarchy());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(SceneNode::Find("Hero"), nullptr);

    auto hero = SceneNode::Instantiate(*tpl);
    EXPECT_EQ(hero->Name(), "Hero(Clone)");
    EXPECT_FALSE(hero->IsTemplate());
    EXPECT_EQ(hero->Layer(), 5);
    EXPECT_EQ(hero->LocalPosition(), (Vector3{1, 2, 3}));
    ASSERT_EQ(hero->ChildCount(), 1u);
    EXPECT_EQ(hero->GetChild(0)->Name(), "Body");
    EXPECT_EQ(hero->GetComponent<Tracked>()->hp, 7);
    // Every component wakes after the whole copy exists.
    EXPECT_EQ(log, (std::vector<std::string>{"Awake Hero(Clone) children=1", "Awake Body children=1"}));
    // The vector is local to this test, so the static pointer must be cleared before it goes out
    // of scope.
    Tracked::log = nullptr;
}

TEST(SceneNode, DroppedTemplateLeavesNothingBehind) {
    velmo::test::HostApp host;
    // A weak pointer watches the component without owning it, so it expires only if nothing else
    // kept a reference after the template was dropped.
    std::weak_ptr<Tracked> weak;
    {
        auto tpl = SceneNode::CreateTemplate("T");
        weak = tpl->AddComponent<Tracked>();
    }
    EXPECT_TRUE(weak.expired());
    host.Step();  // the loop must not reach the freed component
    EXPECT_EQ(Application::FindObjectOfType<Tracked>(), nullptr);
}

TEST(SceneNode, CreateWithoutApplicationThrows) {
    EXPECT_THROW(SceneNode::Create("x"), std::logic_error);
}

}  // namespace

#include <gtest/gtest.h>

#include "host/Layers.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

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
    expectNear(child->Position(), {10, 2, 0});
    child->SetPosition({10, 4, 0});
    expectNear(child->LocalPosition(), {2, 0, 0});

    // Re-parenting keeps the world position unless asked not to.
    child->SetParent(nullptr);
    expectNear(child->Position(), {10, 4, 0});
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
    EXPECT_EQ(SceneNode::Find("Button"), nullptr);
    EXPECT_EQ(root->FindChild("Panel/Button"), button);  // FindChild sees inactive nodes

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
    EXPECT_EQ(Layers::GetMask({"UI", "Default"}), (1 << 5) | 1);
    velmo::test::HostApp host;
    auto n = SceneNode::Create("n");
    n->SetLayer(5);
    n->SetLayer(40);
    EXPECT_EQ(n->Layer(), 5);
}

TEST(SceneNode, CreateWithoutApplicationThrows) { EXPECT_THROW(SceneNode::Create("x"), std::logic_error); }

}  // namespace

/*
 * Exercises the static scene-node helpers: position access, names and searches, parent and child
 * edits, layers, camera visibility and components. The fixture builds the same small tree before
 * each test and holds shared pointers to its nodes, so a node can still be questioned after it was
 * removed from the tree. Many expected results depend on sibling order and on which nodes are
 * active. Destruction is checked after Step(), while a change of parent is visible at once.
 * Several tests also pass null nodes, which must give an empty result or change nothing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/render/Camera.h"
#include "host/scene/Layers.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/StageExtension.h"

using namespace Tech::Velmo;
using Host::SceneNode;
using Host::Vector2;
using Host::Vector3;
using Stage::StageExtension;

namespace {

// Compares each coordinate with a small tolerance, because a world position written under a turned
// and scaled parent is converted to local space and back, which leaves float rounding.
void expectNear(const Vector3& a, const Vector3& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

class StageExtensionTest : public velmo::test::EngineTest {
protected:
    // root
    //   a
    //     a1
    //       x      (found first: a's subtree comes before b)
    //   b
    //     x
    //     b1
    void SetUp() override {
        // Creation order becomes sibling order, so a comes before b and b's x before b1. The
        // search and visiting-order checks break if these lines are rearranged.
        root = SceneNode::Create("root");
        a = SceneNode::Create("a", root.get());
        a1 = SceneNode::Create("a1", a.get());
        ax = SceneNode::Create("x", a1.get());
        b = SceneNode::Create("b", root.get());
        bx = SceneNode::Create("x", b.get());
        b1 = SceneNode::Create("b1", b.get());
    }
    // Two nodes share the name "x": ax lies under a1 and bx directly under b. Comparing pointers
    // tells which of them a search returned.
    std::shared_ptr<SceneNode> root, a, a1, ax, b, bx, b1;
};

TEST_F(StageExtensionTest, PositionSettersKeepTheOtherCoordinates) {
    // Under a moved, turned and scaled parent so world and local differ.
    root->SetLocalPosition({5, 6, 7});
    root->SetLocalEulerAngles({20, 40, 60});
    root->SetLocalScale({2, 2, 2});
    SceneNode* n = a.get();
    // This world position is where the table starts, which is why the first case expects y 2 and z
    // 3 beside the new x.
    n->SetPosition({1, 2, 3});
    struct Case {
        std::string name;
        std::function<void()> write;
        Vector3 world;
    };
    // The cases build on each other, since the node is not reset between them. PosX takes {1, 2,
    // 3} to {9, 2, 3}, then PosY takes that to {9, 8, 3}, so moving or dropping a case changes the
    // expected values after it.
    const std::vector<Case> cases = {
        {"PosX", [&] { StageExtension::PosX(n, 9); }, {9, 2, 3}},
        {"PosY", [&] { StageExtension::PosY(n, 8); }, {9, 8, 3}},
        {"PosZ", [&] { StageExtension::PosZ(n, 7); }, {9, 8, 7}},
        {"PosXY",
         [&] {
             StageExtension::PosXY(n, Vector2{1, 1});
         },
         {1, 1, 7}},
        {"PosX with a vector",
         [&] {
             // Given a vector, PosX replaces all three coordinates: {1, 1, 7} becomes {4, 5, 6},
             // not {4, 1, 7}.
             StageExtension::PosX(n, Vector3{4, 5, 6});
         },
         {4, 5, 6}},
        {"Pos",
         [&] {
             StageExtension::Pos(n, {0, 0, 0});
         },
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        c.write();
        expectNear(StageExtension::Pos(n), c.world, c.name);
        EXPECT_NEAR(StageExtension::PosX(n), c.world.x, 1e-4) << c.name;
        EXPECT_NEAR(StageExtension::PosY(n), c.world.y, 1e-4) << c.name;
        EXPECT_NEAR(StageExtension::PosZ(n), c.world.z, 1e-4) << c.name;
        EXPECT_NEAR(StageExtension::PosXY(n).y, c.world.y, 1e-4) << c.name;
    }

    // Local writes keep the other local coordinates, whatever the parent does.
    StageExtension::LocalPos(n, {1, 2, 3});
    StageExtension::LocalPosX(n, 4);
    StageExtension::LocalPosY(n, 5);
    expectNear(StageExtension::LocalPos(n), {4, 5, 3}, "LocalPosX/Y");
    // The parent moves and turns between two local writes. The z of 3 must survive, which would
    // fail if the helper went through world space with an outdated parent placement.
    root->SetLocalPosition({-3, 0, 9});
    root->SetLocalEulerAngles({0, 0, 90});
    StageExtension::LocalPosXY(n, Vector2{7, 8});
    expectNear(n->LocalPosition(), {7, 8, 3}, "LocalPosXY keeps the local z");
    StageExtension::LocalPosZ(n, -1);
    EXPECT_EQ(StageExtension::LocalPosXY(n), (Vector2{7, 8}));
    EXPECT_FLOAT_EQ(StageExtension::LocalPosZ(n), -1);
}

TEST_F(StageExtensionTest, NamesAndSearch) {
    EXPECT_EQ(StageExtension::FullName(root.get()), "root");
    EXPECT_EQ(StageExtension::FullName(ax.get()), "root.a.a1.x");
    EXPECT_EQ(StageExtension::FullName(nullptr), "");

    EXPECT_EQ(StageExtension::Find(root.get(), "b"), b);
    EXPECT_EQ(StageExtension::Find(root.get(), "x"), nullptr) << "Find looks at children only";
    EXPECT_EQ(StageExtension::Find(nullptr, "b"), nullptr);
    EXPECT_EQ(StageExtension::GetChild(b.get(), "b1"), b1);
    EXPECT_TRUE(StageExtension::HasChild(b.get(), "x"));
    // a1 exists in the tree but under a, so a lookup that strayed outside b's own children would
    // show here.
    EXPECT_FALSE(StageExtension::HasChild(b.get(), "a1"));
    b1->SetActive(false);
    EXPECT_EQ(StageExtension::Find(b.get(), "b1"), b1) << "inactive children are found";

    // Depth first: a's whole subtree before b, so the deeper x under a wins.
    EXPECT_EQ(StageExtension::FindRecursive(root.get(), "x"), ax);
    EXPECT_EQ(StageExtension::FindRecursive(b.get(), "x"), bx);
    EXPECT_EQ(StageExtension::FindRecursive(root.get(), "root"), nullptr) << "the node itself is not tested";
    EXPECT_EQ(StageExtension::FindRecursive(root.get(), "nope"), nullptr);
    EXPECT_EQ(StageExtension::FindRecursive(nullptr, "x"), nullptr);
    std::vector<std::string> visited;
    // The predicate records each node it is given. Because b1 is the last node of the walk, the
    // record shows the whole order: parent before children, siblings in order, and the starting
    // node left out.
    auto found = StageExtension::FindRecursive(root.get(), [&](const SceneNode& n) {
        visited.push_back(n.Name());
        return n.Name() == "b1";
    });
    EXPECT_EQ(found, b1);
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "a1", "x", "b", "x", "b1"}));
}

// A node counts as a child only if it lies strictly below the other one, so a node is not its own
// child and a parent is not a child of its child.
TEST_F(StageExtensionTest, IsChildAtAnyDepthAndNeverAcrossBranches) {
    struct Case {
        SceneNode* self;
        SceneNode* go;
        bool expected;
        const char* what;
    };
    const std::vector<Case> cases = {
        {root.get(), ax.get(), true, "grandchild"},   {a.get(), a1.get(), true, "child"},
        {a.get(), bx.get(), false, "another branch"}, {a1.get(), bx.get(), false, "a cousin's child"},
        {a.get(), a.get(), false, "itself"},          {a1.get(), a.get(), false, "its parent"},
        {nullptr, a.get(), false, "no self"},         {a.get(), nullptr, false, "no node"},
    };
    for (const auto& c : cases) EXPECT_EQ(StageExtension::IsChild(c.self, c.go), c.expected) << c.what;
}

TEST_F(StageExtensionTest, BuildingAndRemovingChildren) {
    // The parent is scaled and moved so that a new child placed in world space would get other
    // local values. Zero position and unit scale show that it is placed relative to b.
    b->SetLocalScale({3, 3, 3});
    b->SetLocalPosition({1, 1, 1});
    auto made = StageExtension::GetOrNewChild(b.get(), "hp");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent(), b.get());
    EXPECT_EQ(made->LocalPosition(), Vector3::zero());
    EXPECT_EQ(made->LocalScale(), Vector3::one());
    EXPECT_EQ(StageExtension::GetOrNewChild(b.get(), "hp"), made);
    // b started with x and b1, so hp makes three, and a duplicate would make four.
    EXPECT_EQ(b->ChildCount(), 3u) << "the second call creates nothing";
    EXPECT_EQ(StageExtension::GetOrNewChild(nullptr, "hp"), nullptr);

    // AddChild keeps the world placement and honours the index.
    auto loose = SceneNode::Create("loose");
    loose->SetLocalPosition({10, 0, 0});
    // Keeping the world position means computing a new local one. Under b at (1, 1, 1) with scale
    // 3, world x 10 becomes local (10 - 1) / 3 = 3.
    StageExtension::AddChild(b.get(), loose.get(), 0);
    EXPECT_EQ(loose->Parent(), b.get());
    EXPECT_EQ(loose->GetSiblingIndex(), 0);
    expectNear(loose->Position(), {10, 0, 0}, "AddChild keeps the world position");
    // Without an index the node goes after a1, the only child a has so far, and so gets index 1.
    // This also moves b1 out of b.
    StageExtension::AddChild(a.get(), b1.get());
    EXPECT_EQ(b1->GetSiblingIndex(), 1) << "no index: last";
    StageExtension::AddChild(nullptr, b1.get());
    StageExtension::AddChild(a.get(), nullptr);
    // Neither null call may detach b1 from the parent it was given just above.
    EXPECT_EQ(b1->Parent(), a.get());

    // RemoveChild only takes what lies below.
    StageExtension::RemoveChild(a.get(), bx.get());
    // Destruction is only visible after a step, so without this one the next check would pass even
    // if bx had been wrongly marked for removal.
    Step();
    EXPECT_FALSE(bx->IsDestroyed());
    EXPECT_EQ(bx->Parent(), b.get());
    StageExtension::RemoveChild(root.get(), ax.get());
    EXPECT_EQ(ax->Parent(), nullptr) << "detached at once";
    StageExtension::RemoveChild(b.get(), "hp");
    // A name with no match is simply ignored, and b itself must not be removed in its place.
    StageExtension::RemoveChild(b.get(), "nope");
    Step();
    EXPECT_TRUE(ax->IsDestroyed());
    EXPECT_TRUE(made->IsDestroyed());
    EXPECT_FALSE(b->IsDestroyed());
}

TEST_F(StageExtensionTest, RemoveChildWithPrefixTakesActiveDescendantsOnly) {
    auto fx1 = SceneNode::Create("fx_hit", a.get());
    auto fx2 = SceneNode::Create("fx_deep", ax.get());
    auto sleeping = SceneNode::Create("fx_sleeping", b.get());
    // This node is inactive through its own flag, while fx_hidden below stays switched on and is
    // inactive only through its parent. Both must be spared.
    sleeping->SetActive(false);
    auto hidden = SceneNode::Create("fx_hidden", b1.get());
    b1->SetActive(false);
    auto other = SceneNode::Create("not_fx", a.get());
    // Giving the starting node a matching name shows that the search begins below it.
    a->SetName("fx_self");
    StageExtension::RemoveChildWithPrefix(a.get(), "fx_");
    StageExtension::RemoveChildWithPrefix(b.get(), "fx_");
    Step();
    EXPECT_TRUE(fx1->IsDestroyed());
    EXPECT_TRUE(fx2->IsDestroyed());
    EXPECT_FALSE(sleeping->IsDestroyed()) << "inactive itself";
    EXPECT_FALSE(hidden->IsDestroyed()) << "under an inactive parent";
    EXPECT_FALSE(other->IsDestroyed());
    EXPECT_FALSE(a->IsDestroyed()) << "the node itself stays";
}

TEST_F(StageExtensionTest, LayerWalks) {
    const int ui = Host::Layers::NameToLayer("UI");
    b1->SetActive(false);
    auto underInactive = SceneNode::Create("u", b1.get());
    StageExtension::SetMaskLayer(root.get(), "Water");
    for (auto* n : {root.get(), a.get(), ax.get(), b1.get(), underInactive.get()})
        EXPECT_EQ(n->Layer(), 4) << n->Name() << ": SetMaskLayer reaches inactive nodes too";

    // Only active descendants on the source layer change; the node always does.
    a1->SetLayer(1);
    StageExtension::ChangeMaskLayer(a.get(), 1, 2);
    EXPECT_EQ(a->Layer(), 2);
    EXPECT_EQ(a1->Layer(), 2);
    EXPECT_EQ(ax->Layer(), 4);
    StageExtension::ChangeMaskLayer(root.get(), "", "UI");
    // Before this call these nodes were on both layer 2 and layer 4, yet all of them end on UI, so
    // the call was not limited to one source layer.
    for (auto* n : {root.get(), a.get(), a1.get(), ax.get(), b.get(), bx.get()})
        EXPECT_EQ(n->Layer(), ui) << n->Name();
    EXPECT_EQ(b1->Layer(), 4) << "inactive: untouched";
    EXPECT_EQ(underInactive->Layer(), 4);

    // An unknown name changes nothing instead of meaning every layer.
    StageExtension::ChangeMaskLayer(root.get(), "Nope", "Default");
    // Each call must log once and stop before it touches the starting node, which ChangeMaskLayer
    // would otherwise change whatever layer it is on.
    StageExtension::SetMaskLayer(root.get(), "Nope");
    EXPECT_EQ(root->Layer(), ui);
    EXPECT_EQ(ax->Layer(), ui);
    EXPECT_EQ(log.Count("no layer named Nope"), 2u);
}

TEST_F(StageExtensionTest, VisibilityInTheMainCamera) {
    // Putting only ax on layer 5 lets the culling mask below hide it while a stays visible.
    ax->SetLayer(5);
    EXPECT_FALSE(StageExtension::IsVisibleInMainCamera(ax.get())) << "no main camera";
    auto camNode = SceneNode::Create("cam");
    auto cam = camNode->AddComponent<Host::Camera>();
    EXPECT_FALSE(StageExtension::IsVisibleInMainCamera(ax.get())) << "a camera not marked main";
    // The main camera is found by its tag, so the camera starts to count only from here on.
    camNode->SetTag(Host::Camera::MainCameraTag);
    EXPECT_TRUE(StageExtension::IsVisibleInMainCamera(ax.get()));
    // The mask has one bit for each layer, and this value clears bit 5 alone.
    cam->SetCullingMask(~(1 << 5));
    EXPECT_FALSE(StageExtension::IsVisibleInMainCamera(ax.get()));
    EXPECT_TRUE(StageExtension::IsVisibleInMainCamera(a.get()));
    EXPECT_FALSE(StageExtension::IsVisibleInMainCamera(nullptr));
}

// An empty component type, so the template calls can be checked without any component behaviour
// getting in the way.
struct Marker : Host::Component {};

TEST_F(StageExtensionTest, ComponentsByClassAndByName) {
    EXPECT_FALSE(StageExtension::HasComponent<Marker>(a.get()));
    auto m = StageExtension::GetOrNewComponent<Marker>(a.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(StageExtension::Com<Marker>(a.get()), m);
    EXPECT_TRUE(StageExtension::HasComponent<Marker>(a.get()));
    EXPECT_EQ(StageExtension::GetOrNewComponent<Marker>(nullptr), nullptr);
    EXPECT_FALSE(StageExtension::HasComponent<Marker>(nullptr));

    auto cam = StageExtension::GetOrNewComponent(a.get(), "Camera");
    ASSERT_NE(cam, nullptr);
    // The short and the full class name must lead to the same type. If they did not, the second
    // call would add another camera and the count below would be 2.
    EXPECT_EQ(StageExtension::GetOrNewComponent(a.get(), "Tech.Velmo.Host.Camera"), cam);
    EXPECT_EQ(a->GetComponents<Host::Camera>().size(), 1u);
    // An unknown class name gives null and does not throw.
    EXPECT_EQ(StageExtension::GetOrNewComponent(a.get(), "NoSuchClass"), nullptr);
}

}  // namespace

/*
 * Checks how scene nodes place, turn and scale points through parent chains, and how Euler angles,
 * re-parenting, sibling order, LookAt and the matrix inverse behave. buildChain turns a list of
 * Level values into linked nodes, and expectNear compares the vectors they report within a
 * tolerance. The expected vectors in the placement tables are written out as plain numbers, so
 * those checks do not lean on the math under test. A HostApp is built before the nodes in each
 * test, because root nodes are listed in its active scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/Matrix4x4.h"
#include "host/core/Quaternion.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// Compares component by component, so a failure shows which axis is off, and `what` names the
// case. The default tolerance suits float math at small coordinates; tests that chain several
// conversions pass a wider one.
void expectNear(const Vector3& a, const Vector3& b, const std::string& what, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

struct Level {
    Vector3 position;
    Vector3 euler;
    // Defaults to one, so a table row may leave the scale out. A zero default would collapse
    // everything below that level onto a single point.
    Vector3 scale = Vector3::one();
};

// A chain root -> ... -> leaf; the leaf sits at `point` in its parent.
std::vector<std::shared_ptr<SceneNode>> buildChain(const std::vector<Level>& levels, const Vector3& point) {
    // The result holds one node per level plus the leaf: root at the front, leaf at the back, the
    // leaf's parent at size() - 2. With no levels the leaf is the only node and is itself a root.
    std::vector<std::shared_ptr<SceneNode>> nodes;
    SceneNode* parent = nullptr;
    for (const auto& l : levels) {
        auto n = SceneNode::Create("n" + std::to_string(nodes.size()), parent);
        n->SetLocalPosition(l.position);
        n->SetLocalEulerAngles(l.euler);
        n->SetLocalScale(l.scale);
        // The next node hangs below this one. The raw pointer stays valid because the shared
        // pointer goes into `nodes`.
        parent = n.get();
        nodes.push_back(n);
    }
    auto leaf = SceneNode::Create("leaf", parent);
    leaf->SetLocalPosition(point);
    nodes.push_back(leaf);
    return nodes;
}

TEST(Transform, WorldPlacementThroughRotatedAndScaledParents) {
    velmo::test::HostApp host;
    struct Case {
        std::string name;
        std::vector<Level> parents;
        Vector3 local;
        Vector3 world;
    };
    // Each row runs the local point through scale, rotation and translation of the innermost
    // parent first, then outwards. For "nested", (0,1,0) scales to (0,2,0), x90 turns it to
    // (0,0,2), the offset makes it (0,0,4), y90 turns that to (4,0,0), and adding (1,2,3) gives
    // (5,2,3).
    const std::vector<Case> cases = {
        {"no parent", {}, {1, 2, 3}, {1, 2, 3}},
        {"turned about y", {{{10, 0, 0}, {0, 90, 0}}}, {0, 0, 1}, {11, 0, 0}},
        {"turned about x", {{{}, {90, 0, 0}}}, {0, 1, 0}, {0, 0, 1}},
        {"scaled then turned about z", {{{}, {0, 0, 90}, {2, 3, 4}}}, {1, 1, 1}, {-3, 2, 4}},
        // z is applied before x: (1,0,0) -> z90 -> (0,1,0) -> x90 -> (0,0,1).
        {"euler order z, x, y", {{{}, {90, 0, 90}}}, {1, 0, 0}, {0, 0, 1}},
        {"nested", {{{1, 2, 3}, {0, 90, 0}}, {{0, 0, 2}, {90, 0, 0}, {2, 2, 2}}}, {0, 1, 0}, {5, 2, 3}},
        {"non-uniform scale above a turned node",
         {{{}, {}, {2, 1, 1}}, {{}, {0, 0, 90}}},
         {0, 1, 0},
         {-2, 0, 0}},
        {"three levels",
         {{{0, 5, 0}, {0, 180, 0}}, {{1, 0, 0}, {0, 0, 0}, {3, 3, 3}}, {{0, 0, 1}, {0, 0, 90}}},
         {1, 0, 0},
         {-1, 8, -3}},
    };
    for (const auto& c : cases) {
        auto nodes = buildChain(c.parents, c.local);
        auto& leaf = nodes.back();
        expectNear(leaf->Position(), c.world, c.name);
        // The "no parent" row yields one node, and size() - 2 would wrap around on the unsigned
        // type.
        if (nodes.size() > 1) {
            auto& parent = nodes[nodes.size() - 2];
            expectNear(parent->TransformPoint(c.local), c.world, c.name + " TransformPoint");
            expectNear(parent->InverseTransformPoint(c.world), c.local, c.name + " InverseTransformPoint");
        }
        // Writing the world position back gives the same local position.
        leaf->SetLocalPosition({});
        // The local position was zeroed just before, so this check passes only if SetPosition
        // itself converts the world point back through the parents.
        leaf->SetPosition(c.world);
        expectNear(leaf->LocalPosition(), c.local, c.name + " SetPosition");
        // Removes this case's root, so the next case starts its own chain. In the row without
        // parents the front node is the leaf.
        SceneNode::DestroyImmediate(nodes.front());
    }
}

TEST(Transform, WorldRotationAxesAndLossyScale) {
    velmo::test::HostApp host;
    // The leaf is not used here. The node under test is nodes[1], which has a turned, uniformly
    // scaled parent above it and a non-uniform scale of its own.
    auto nodes = buildChain({{{1, 2, 3}, {0, 90, 0}, {2, 2, 2}}, {{0, 0, 2}, {90, 0, 0}, {1, 2, 3}}}, {});
    auto& child = nodes[1];
    // y90 * x90: forward (0,0,1) -> (0,-1,0) -> (0,-1,0); up (0,1,0) -> (0,0,1) -> (1,0,0).
    expectNear(child->Forward(), {0, -1, 0}, "forward");
    expectNear(child->Up(), {1, 0, 0}, "up");
    expectNear(child->Right(), {0, 0, -1}, "right");
    // The parent scales by 2 on every axis, so its rotation does not matter and (1,2,3) simply
    // becomes (2,4,6).
    expectNear(child->LossyScale(), {2, 4, 6}, "lossy scale under a uniformly scaled parent");
    EXPECT_LT(Quaternion::Angle(child->Rotation(), Quaternion::Euler(0, 90, 0) * Quaternion::Euler(90, 0, 0)),
              1e-2f);

    // World writes read back, and only the local values change.
    child->SetRotation(Quaternion::Euler(0, 0, 45));
    expectNear(child->EulerAngles(), {0, 0, 45}, "world euler");
    child->SetLossyScale({3, 3, 3});
    expectNear(child->LossyScale(), {3, 3, 3}, "lossy scale write");
    // The wanted 3 is divided by the parent's 2, which leaves 1.5 for the child.
    expectNear(child->LocalScale(), {1.5f, 1.5f, 1.5f}, "local scale from the lossy scale");
    expectNear(nodes[0]->LossyScale(), {2, 2, 2}, "parent untouched");

    // A turned node under a non-uniformly scaled parent: the write still reads back.
    auto p = SceneNode::Create("p");
    p->SetLocalScale({2, 1, 1});
    auto c = SceneNode::Create("c", p.get());
    c->SetLocalEulerAngles({0, 0, 90});
    // With z turned by 90 the node's x axis runs along the parent's y, which scales by 1, and its
    // y axis runs along the parent's x, which scales by 2. A world scale of (4,4,1) therefore
    // needs the local scale (4,2,1). Dividing axis by axis without the rotation would give
    // (2,4,1).
    c->SetLossyScale({4, 4, 1});
    expectNear(c->LossyScale(), {4, 4, 1}, "lossy write under a sheared parent");
    expectNear(c->LocalScale(), {4, 2, 1}, "its local x lies along the parent's y");
}

TEST(Transform, EulerAnglesInAndOut) {
    velmo::test::HostApp host;
    struct Case {
        Vector3 in;
        Vector3 out;  // as a fresh quaternion reads back
    };
    // Angles read from a quaternion come back in the range from 0 up to 360, so -30 reads as 330
    // and 400 as 40.
    const std::vector<Case> cases = {
        {{10, 20, 30}, {10, 20, 30}}, {{-30, 0, 0}, {330, 0, 0}},       {{0, 400, 0}, {0, 40, 0}},
        {{0, 0, -90}, {0, 0, 270}},   {{45, 135, 300}, {45, 135, 300}},
    };
    auto n = SceneNode::Create("n");
    for (const auto& c : cases) {
        const std::string what = fmt::format("{}", c.in);
        n->SetLocalEulerAngles(c.in);
        // Exact equality is intended: the node returns the angles as they were written, even 400
        // or -90, and not a normalized form computed from the rotation.
        EXPECT_EQ(n->LocalEulerAngles(), c.in) << what << ": the angles set read back as set";
        expectNear(n->LocalRotation().EulerAngles(), c.out, what, 1e-3f);
        // Going through identity makes the next write a real change of rotation. The angles read
        // after it must come from the quaternion and not from the earlier Euler write.
        n->SetLocalRotation(Quaternion::identity());
        n->SetLocalRotation(Quaternion::Euler(c.in));
        expectNear(n->LocalEulerAngles(), c.out, what + " after a quaternion write", 1e-3f);
    }
    // At gimbal lock the angles differ but the rotation is the same.
    const Quaternion locked = Quaternion::Euler(90, 30, 20);
    EXPECT_LT(Quaternion::Angle(Quaternion::Euler(locked.EulerAngles()), locked), 1e-2f);
    EXPECT_NEAR(locked.EulerAngles().x, 90, 1e-3);
}

TEST(Transform, CachedWorldMatricesFollowEveryChange) {
    velmo::test::HostApp host;
    auto nodes = buildChain({{{1, 0, 0}}, {{1, 0, 0}}, {{1, 0, 0}}}, {1, 0, 0});
    auto& leaf = nodes.back();
    // Reading here, before the first change, gives any cached matrix the chance to go stale. Each
    // later step changes a different ancestor and reads the same leaf again.
    expectNear(leaf->Position(), {4, 0, 0}, "start");
    nodes[0]->SetLocalPosition({0, 10, 0});
    expectNear(leaf->Position(), {3, 10, 0}, "root moved");
    nodes[1]->SetLocalEulerAngles({0, 0, 90});
    // The middle node stands at (1,10,0). Its z turn points the two remaining unit steps along +y,
    // so the leaf lands at (1,12,0).
    expectNear(leaf->Position(), {1, 12, 0}, "middle turned");
    nodes[2]->SetLocalScale({3, 3, 3});
    // nodes[2] stays at (1,11,0), and its scale stretches the last step from 1 to 3, giving y =
    // 14.
    expectNear(leaf->Position(), {1, 14, 0}, "parent scaled");
    expectNear(leaf->WorldToLocalMatrix().MultiplyPoint3x4(leaf->Position()), {}, "inverse follows");

    // Re-parenting without keeping the world placement moves the subtree.
    auto other = SceneNode::Create("other");
    other->SetLocalPosition({100, 0, 0});
    nodes[2]->SetParent(other.get(), false);
    // The subtree loses the turn of its old parent: 100 from the new parent, 1 from nodes[2] and 3
    // from the scaled leaf offset make 104.
    expectNear(leaf->Position(), {104, 0, 0}, "moved to another parent");
    // Clones start from the original's local values.
    auto copy = SceneNode::Instantiate(*nodes[2]);
    // The clone has no parent, so only its own offset 1 and the scaled leaf offset 3 remain.
    expectNear(copy->GetChild(0)->Position(), {4, 0, 0}, "clone at the root");
}

TEST(Transform, SetParentKeepsWorldPlacementUnderAnyRotation) {
    velmo::test::HostApp host;
    auto a = SceneNode::Create("a");
    a->SetLocalPosition({3, -2, 7});
    a->SetLocalEulerAngles({30, 60, 10});
    // Both parents scale uniformly. A rotated non-uniform scale would introduce shear, which
    // position, rotation and scale cannot hold exactly, and the round trip would not close.
    a->SetLocalScale({2, 2, 2});
    auto b = SceneNode::Create("b");
    b->SetLocalPosition({-5, 1, 0});
    b->SetLocalEulerAngles({-45, 10, 170});
    b->SetLocalScale({0.5f, 0.5f, 0.5f});

    auto n = SceneNode::Create("n", a.get());
    n->SetLocalPosition({1, 2, 3});
    n->SetLocalEulerAngles({15, 25, 35});
    n->SetLocalScale({1, 2, 3});
    const Vector3 pos = n->Position();
    const Quaternion rot = n->Rotation();
    const Vector3 scale = n->LossyScale();

    // The cast gives all three list entries one type, which the compiler needs to deduce the list.
    // The first parent comes last so that the local values can be compared with the starting ones
    // afterwards.
    for (SceneNode* target : {b.get(), static_cast<SceneNode*>(nullptr), a.get()}) {
        const std::string what = target ? target->Name() : "root";
        n->SetParent(target);
        EXPECT_EQ(n->Parent(), target) << what;
        expectNear(n->Position(), pos, what + " position", 1e-3f);
        EXPECT_LT(Quaternion::Angle(n->Rotation(), rot), 0.05f) << what;
        expectNear(n->LossyScale(), scale, what + " scale", 1e-3f);
    }
    // Back under the first parent: the local values are what they were.
    expectNear(n->LocalPosition(), {1, 2, 3}, "local position round trip", 1e-3f);
    EXPECT_LT(Quaternion::Angle(n->LocalRotation(), Quaternion::Euler(15, 25, 35)), 0.05f);
    expectNear(n->LocalScale(), {1, 2, 3}, "local scale round trip", 1e-3f);

    // Without keeping the world placement the local values stay.
    n->SetParent(b.get(), false);
    expectNear(n->LocalPosition(), {1, 2, 3}, "local kept", 1e-3f);
}

TEST(Transform, SiblingIndex) {
    velmo::test::HostApp host;
    auto p = SceneNode::Create("p");
    auto a = SceneNode::Create("a", p.get());
    auto b = SceneNode::Create("b", p.get());
    auto c = SceneNode::Create("c", p.get());
    // Builds the order anew from the children on each call, so one string shows the whole
    // arrangement.
    auto names = [&] {
        std::string s;
        for (const auto& n : p->Children()) s += n->Name();
        return s;
    };
    struct Step {
        std::shared_ptr<SceneNode> node;
        int index;
        std::string order;
    };
    // The steps build on each other, each starting from the order the one before left. The index
    // is the place after the move, and values out of range are clamped: 99 puts b last, -3 puts it
    // first.
    const std::vector<Step> steps = {
        {c, 0, "cab"}, {c, 2, "abc"}, {a, 1, "bac"}, {b, 99, "acb"}, {b, -3, "bac"}};
    for (const auto& s : steps) {
        s.node->SetSiblingIndex(s.index);
        EXPECT_EQ(names(), s.order) << s.node->Name() << " to " << s.index;
    }
    EXPECT_EQ(a->GetSiblingIndex(), 1);
    a->SetAsLastSibling();
    EXPECT_EQ(names(), "bca");
    a->SetAsFirstSibling();
    EXPECT_EQ(names(), "abc");
    // Roots have a place among their scene's roots.
    auto r2 = SceneNode::Create("r2");
    // p is the only other root here, since a, b and c hang below it, so r2 gets index 1.
    EXPECT_EQ(r2->GetSiblingIndex(), 1);
    r2->SetSiblingIndex(0);
    EXPECT_EQ(host.app->ActiveScene().RootNodes().front(), r2);
    // A new parent takes the node as its last child.
    a->SetParent(r2.get());
    b->SetParent(r2.get());
    EXPECT_EQ(b->GetSiblingIndex(), 1);
}

TEST(Transform, LookAtAndMatrixInverse) {
    velmo::test::HostApp host;
    auto n = SceneNode::Create("n");
    n->SetLocalPosition({1, 1, 1});
    n->LookAt({11, 1, 1});
    expectNear(n->Forward(), {1, 0, 0}, "look along +x");
    expectNear(n->Up(), {0, 1, 0}, "up stays up");
    n->LookAt({1, -9, 1});  // straight down: up is parallel to the view
    expectNear(n->Forward(), {0, -1, 0}, "look down");

    const Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
    const Matrix4x4 id = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id(r, c), r == c ? 1 : 0, 1e-5) << r << "," << c;
    // Rotation and translation leave the determinant alone, so it is the product of the scales: 2
    // * 3 * 4 = 24.
    EXPECT_NEAR(m.Determinant(), 24, 1e-3);
    // A scale of zero on one axis cannot be undone. Inverse answers with the zero matrix in that
    // case, not with infinities or NaN.
    EXPECT_EQ(Matrix4x4::Scale({1, 0, 1}).Inverse(), Matrix4x4::zero());
}

}  // namespace

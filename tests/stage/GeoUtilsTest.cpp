/*
 * Checks the geometry and angle helpers against small cases whose answers can be worked out by
 * hand. Most tests loop over a table and add the row's name or input to a failure, so a new case
 * is usually one more row. Points in 2D use x and y, while the Vector3 forms work in the ground
 * plane on x and z. The camera tests first create a host application, whose screen size the
 * expected points depend on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/render/Camera.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Core/IPos.h"
#include "velmo_stage/Core/IRect.h"
#include "velmo_stage/Utils/AngleUtils.h"
#include "velmo_stage/Utils/GeoUtils.h"

using namespace Tech::Velmo;
using Host::Rect;
using Host::Vector2;
using Host::Vector3;
using Stage::Core::IPos;
using Stage::Utils::AngleUtils;
using Stage::Utils::GeoUtils;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.1415927f;

// An infinite want.x stands for "no crossing" and asks for exactly +infinity on both axes. That
// needs its own branch: infinity minus infinity is NaN, which is within no tolerance.
void expectPoint(const Vector2& got, const Vector2& want, const std::string& what) {
    if (std::isinf(want.x)) {
        EXPECT_EQ(got.x, kInf) << what;
        EXPECT_EQ(got.y, kInf) << what;
        return;
    }
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
}

// One line or segment runs from a1 to a2, the other from b1 to b2; `expected` is infinite where
// they do not meet.
struct FourPoints {
    const char* name;
    Vector2 a1, a2, b1, b2;
    Vector2 expected;
};

TEST(GeoUtils, SegmentCrossing) {
    // End points belong to a segment, so touching counts as crossing. In "one short of the other"
    // the lines would meet at (2, 0), but the first segment stops at x = 1. In "overlapping" the
    // shared stretch is x from 1 to 3, and its end nearest a1 is 1.
    const std::vector<FourPoints> cases = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}},
        {"meeting at an endpoint", {0, 0}, {1, 1}, {1, 1}, {2, 0}, {1, 1}},
        {"touching mid-segment", {0, 0}, {2, 0}, {1, 0}, {1, 5}, {1, 0}},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, {kInf, kInf}},
        {"one short of the other", {0, 0}, {1, 0}, {2, -1}, {2, 1}, {kInf, kInf}},
        // On one line: the shared stretch's end nearest a1, or nothing.
        {"on one line, apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, {kInf, kInf}},
        {"on one line, overlapping", {0, 0}, {3, 0}, {1, 0}, {5, 0}, {1, 0}},
        {"on one line, a1 inside b", {2, 0}, {4, 0}, {0, 0}, {3, 0}, {2, 0}},
        {"on one line, end to end", {0, 0}, {1, 1}, {2, 2}, {1, 1}, {1, 1}},
    };
    for (const auto& c : cases)
        expectPoint(GeoUtils::FindLineSegmentCrossPoint(c.a1, c.a2, c.b1, c.b2), c.expected, c.name);
}

TEST(GeoUtils, LineCrossing) {
    // Here the points only give a direction, so a crossing may lie outside them: y = 0 and x = 5
    // meet at (5, 0), beyond both pairs. Vertical lines have rows of their own because they have
    // no finite slope.
    const std::vector<FourPoints> cases = {
        {"horizontal and vertical", {0, 1}, {4, 1}, {2, -5}, {2, 5}, {2, 1}},
        {"vertical and sloped", {1, 0}, {1, 1}, {0, 0}, {2, 2}, {1, 1}},
        {"two slopes", {0, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 1}},
        {"beyond the given points", {0, 0}, {1, 0}, {5, 5}, {5, 6}, {5, 0}},
        {"parallel", {0, 0}, {1, 1}, {0, 1}, {1, 2}, {kInf, kInf}},
        {"both vertical", {0, 0}, {0, 1}, {1, 0}, {1, 1}, {kInf, kInf}},
    };
    for (const auto& c : cases)
        expectPoint(GeoUtils::FindCrossPoint(c.a1, c.a2, c.b1, c.b2), c.expected, c.name);
}

TEST(GeoUtils, PerpendicularsIncludingVerticalLines) {
    struct Case {
        const char* name;
        Vector2 a1, a2, b;
        Vector2 foot;        // on the infinite line
        float lineDistance;  // to the infinite line
        Vector2 nearest;     // on the segment
    };
    // From (2, 0) the foot on the diagonal is (1, 1), an offset of (1, -1) with length sqrt(2).
    const float r2 = std::sqrt(2.0f);
    const std::vector<Case> cases = {
        {"horizontal", {0, 0}, {4, 0}, {1, 3}, {1, 0}, 3, {1, 0}},
        {"diagonal", {0, 0}, {2, 2}, {2, 0}, {1, 1}, r2, {1, 1}},
        {"beyond a2", {0, 0}, {4, 0}, {6, 1}, {6, 0}, 1, {4, 0}},
        {"before a1", {0, 0}, {4, 0}, {-2, -1}, {-2, 0}, 1, {0, 0}},
        {"vertical", {2, 0}, {2, 5}, {7, 3}, {2, 3}, 5, {2, 3}},
        {"vertical, left of it", {2, 0}, {2, 5}, {-1, 4}, {2, 4}, 3, {2, 4}},
        {"vertical, past the end", {2, 0}, {2, 5}, {7, 9}, {2, 9}, 5, {2, 5}},
    };
    // The line and the segment answers part where the foot falls outside the segment. For "beyond
    // a2" the foot is (6, 0) at distance 1, but the nearest point of the segment is its end (4,
    // 0), at distance sqrt(2 * 2 + 1 * 1), about 2.236.
    for (const auto& c : cases) {
        expectPoint(GeoUtils::FindVerticalPoint(c.a1, c.a2, c.b), c.foot, c.name);
        EXPECT_NEAR(GeoUtils::DisPointToLine(c.a1, c.a2, c.b), c.lineDistance, 1e-5) << c.name;
        expectPoint(GeoUtils::NearPointToLineSegment(c.a1, c.a2, c.b), c.nearest, c.name);
        // Derived from the row's nearest point, so the table needs no second distance column.
        EXPECT_NEAR(GeoUtils::DisPointToLineSegment(c.a1, c.a2, c.b), (c.b - c.nearest).Magnitude(), 1e-5)
            << c.name;
    }
}

TEST(GeoUtils, SidesAndTriangles) {
    // Line along +x: above is negative, below positive, on it zero.
    EXPECT_FLOAT_EQ(GeoUtils::SideValue(Vector2{0, 0}, Vector2{1, 0}, Vector2{0, 1}), -1);
    // For this line the value is just minus the point's y: -2 gives 2, and moving along x changes
    // nothing.
    EXPECT_FLOAT_EQ(GeoUtils::SideValue(Vector2{0, 0}, Vector2{1, 0}, Vector2{5, -2}), 2);
    EXPECT_FLOAT_EQ(GeoUtils::SideValue(Vector2{0, 0}, Vector2{1, 0}, Vector2{7, 0}), 0);
    // In the ground plane z plays y and y is ignored.
    EXPECT_FLOAT_EQ(GeoUtils::SideValue(Vector3{0, 5, 0}, Vector3{1, 9, 0}, Vector3{0, -3, 1}), -1);

    struct Same {
        Vector2 b, c;
        bool same;
    };
    // In the last row b lies on the line itself, and that counts as being on the same side as c.
    for (const auto& s :
         std::vector<Same>{{{0, 1}, {3, 2}, true}, {{0, 1}, {3, -2}, false}, {{0, 0}, {3, -2}, true}})
        EXPECT_EQ(GeoUtils::IsSameSide(Vector2{0, 0}, Vector2{1, 0}, s.b, s.c), s.same);
    // Both points have y = 9; only z, 1 against -1, puts them on different sides.
    EXPECT_FALSE(
        GeoUtils::IsSameSide(Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 9, 1}, Vector3{0, 9, -1}));

    // The slanted edge from b to c is where x + z = 4. So (2, 0, 2) lies on it and counts as
    // inside, while (3, 0, 3) adds up to 6 and is outside.
    const Vector3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 4};
    struct In {
        Vector3 p;
        bool inside;
        const char* what;
    };
    for (const auto& t : std::vector<In>{{{1, 99, 1}, true, "inside, any height"},
                                         {a, true, "a vertex"},
                                         {{2, 0, 0}, true, "on an edge"},
                                         {{2, 0, 2}, true, "on the slanted edge"},
                                         {{3, 0, 3}, false, "beyond the slanted edge"},
                                         {{-1, 0, 1}, false, "left of it"}})
        EXPECT_EQ(GeoUtils::PointInTriangle(t.p, a, b, c), t.inside) << t.what;
}

TEST(GeoUtils, TriangleMeetsRectangle) {
    struct Case {
        const char* name;
        Vector2 a1, a2, a3;
        Rect r;
        bool meets;
    };
    // A rectangle is given as x, y, width, height. The slanted edge of the fourth triangle is x +
    // y = 10, and the nearest corner of its rectangle, (8, 8), adds up to 16: the bounds overlap,
    // the shapes do not. Sharing a single point, as in "touching at a vertex", is enough to meet.
    const std::vector<Case> cases = {
        {"triangle inside", {1, 1}, {2, 1}, {1, 2}, {0, 0, 5, 5}, true},
        {"far away", {10, 10}, {11, 10}, {10, 11}, {0, 0, 5, 5}, false},
        {"rectangle inside", {0, 0}, {10, 0}, {0, 10}, {1, 1, 1, 1}, true},
        {"beyond the slanted edge, inside the bounds", {0, 0}, {10, 0}, {0, 10}, {8, 8, 1, 1}, false},
        {"touching at a vertex", {0, 0}, {2, 0}, {0, 2}, {2, 0, 1, 1}, true},
        {"overlapping a corner", {0, 0}, {4, 0}, {0, 4}, {-1, -1, 2, 2}, true},
        // No corner of the strip lies within the triangle's bounds, yet it runs right through it.
        {"a strip through the middle", {0, 0}, {10, 0}, {5, 10}, {-5, 4, 20, 1}, true},
        {"a strip above the apex", {0, 0}, {10, 0}, {5, 10}, {-5, 11, 20, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(GeoUtils::IsCross(c.a1, c.a2, c.a3, c.r), c.meets) << c.name;
}

TEST(GeoUtils, RectanglesAnglesAndRotations) {
    struct Overlap {
        Rect r1, r2;
        float area;
        const char* what;
    };
    // The result is the shared area and not a yes or no: the corner case shares 1 by 1, the
    // contained one its full 1 by 2, and a common edge has no area.
    for (const auto& o : std::vector<Overlap>{{{0, 0, 2, 2}, {1, 1, 2, 2}, 1, "corner"},
                                              {{0, 0, 1, 1}, {1, 0, 1, 1}, 0, "sharing an edge"},
                                              {{0, 0, 4, 4}, {1, 1, 1, 2}, 2, "contained"},
                                              {{0, 0, 1, 1}, {5, 5, 1, 1}, 0, "apart"}}) {
        EXPECT_FLOAT_EQ(GeoUtils::Overlaps(o.r1, o.r2), o.area) << o.what;
        // Swapping the rectangles must not change the area.
        EXPECT_FLOAT_EQ(GeoUtils::Overlaps(o.r2, o.r1), o.area) << o.what;
    }

    struct AngleCase {
        Vector2 to;
        float radians;
    };
    // Angles run counterclockwise from +x, positive above the axis and negative below. Straight
    // left is +pi, and two equal points, which have no direction, give 0.
    for (const auto& a : std::vector<AngleCase>{{{-1, 0}, kPi},
                                                {{0, -1}, -kPi / 2},
                                                {{0, 0}, 0},
                                                {{1, 1}, kPi / 4},
                                                {{3, 0}, 0},
                                                {{-1, -1}, -3 * kPi / 4}})
        EXPECT_NEAR(GeoUtils::Angle({0, 0}, a.to), a.radians, 1e-5) << fmt::format("{}", a.to);
    // Measured from the first point to the second: (4, 5) lies to the left of (5, 5).
    EXPECT_NEAR(GeoUtils::Angle({5, 5}, {4, 5}), kPi, 1e-5);

    // Takes the point, the centre and the angle. The offset from the centre, (1, 0), turns
    // counterclockwise into (0, 1), which gives (1, 2).
    expectPoint(GeoUtils::Rotation2D({2, 1}, {1, 1}, kPi / 2), {1, 2}, "quarter turn");
    expectPoint(GeoUtils::Rotation2D({2, 1}, {1, 1}, kPi), {0, 1}, "half turn");
    // Angle first, then length; AngleUtils::DisTo2D takes them the other way round.
    expectPoint(GeoUtils::VectorLength(kPi / 2, 2), {0, 2}, "VectorLength");
}

TEST(GeoUtils, PlaneCrossing) {
    // The arguments are a point on the line, its direction, the plane's normal and a point on the
    // plane.
    const Vector3 p = GeoUtils::LinePlaneCrossPoint({0, 10, 0}, {0, -1, 0}, {0, 1, 0}, {0, 2, 0});
    EXPECT_EQ(p, (Vector3{0, 2, 0}));
    const Vector3 slanted =
        GeoUtils::LinePlaneCrossPoint({0, 10, 0}, Vector3{1, -1, 0}.Normalized(), {0, 1, 0}, {0, 0, 0});
    // The direction goes one unit along x for each unit down, so falling from y = 10 to 0 also
    // moves 10 along x.
    EXPECT_NEAR(slanted.x, 10, 1e-4);
    EXPECT_NEAR(slanted.y, 0, 1e-4);
    // A direction shorter than 0.00001 counts as none: the point stays.
    EXPECT_EQ(GeoUtils::LinePlaneCrossPoint({1, 2, 3}, {0, 1e-6f, 0}, {0, 1, 0}, {0, 0, 0}),
              (Vector3{1, 2, 3}));
}

class GeoCameraTest : public ::testing::Test {
protected:
    static Host::ApplicationOptions options(int w, int h) {
        Host::ApplicationOptions o;
        o.ScreenWidth = w;
        o.ScreenHeight = h;
        return o;
    }
    // A camera straight above the origin, looking down with a 90 degree view.
    std::shared_ptr<Host::Camera> downwards(float height) {
        auto node = Host::SceneNode::Create("cam");
        node->SetLocalPosition({0, height, 0});
        node->SetLocalEulerAngles({90, 0, 0});
        auto cam = node->AddComponent<Host::Camera>();
        // Half of 90 degrees is 45, whose tangent is 1: from the centre to the upper or lower edge
        // the view covers as much ground as the camera is high.
        cam->SetFieldOfView(90);
        return cam;
    }
};

TEST_F(GeoCameraTest, ScreenPointsOnAPlane) {
    velmo::test::EngineHarness h;
    h.app->SetScreenSize(200, 100);
    auto cam = downwards(10);
    struct Case {
        Vector3 screen;
        float planeY;
        Vector3 world;
    };
    // At height 10 the view reaches 10 along z and, on a screen twice as wide as high, 20 along x,
    // so the corner (200, 100) lands on (20, 0, 10). A plane at y = 5 halves the distance and
    // pixel 150 is halfway to the edge, which gives 20 / 2 / 2 = 5. The z of the screen point
    // plays no part, as the row with 7 shows.
    for (const auto& c : std::vector<Case>{{{100, 50, 0}, 0, {0, 0, 0}},
                                           {{100, 50, 7}, 2, {0, 2, 0}},
                                           {{200, 100, 0}, 0, {20, 0, 10}},
                                           {{0, 0, 0}, 0, {-20, 0, -10}},
                                           {{150, 50, 0}, 5, {5, 5, 0}}}) {
        const Vector3 got = GeoUtils::ScreenPosToPlanePos(*cam, c.screen, c.planeY);
        EXPECT_NEAR(got.x, c.world.x, 1e-3) << fmt::format("{}", c.screen);
        EXPECT_NEAR(got.y, c.world.y, 1e-3) << fmt::format("{}", c.screen);
        EXPECT_NEAR(got.z, c.world.z, 1e-3) << fmt::format("{}", c.screen);
    }
}

TEST_F(GeoCameraTest, GridPointsUnderTheView) {
    velmo::test::EngineHarness h;
    h.app->SetScreenSize(100, 100);
    // The view covers x and z in [-2.6, 2.6]: the grid runs from floor(-2.6) = -3
    // up to, not including, round(2.6) = 3, in half steps: 12 x 12 points.
    auto cam = downwards(2.6f);
    const auto points = GeoUtils::ScreenToScenePoints(*cam);
    ASSERT_EQ(points.size(), 144u);
    EXPECT_EQ(points.front(), (Vector3{-3, 0, -3}));
    EXPECT_EQ(points[1], (Vector3{-3, 0, -2.5f})) << "z varies fastest";
    EXPECT_EQ(points.back(), (Vector3{2.5f, 0, 2.5f}));

    // A view turned 45 degrees about the vertical: a diamond, whose far corners are left out.
    cam->NodePtr()->SetLocalEulerAngles({90, 45, 0});
    const auto diamond = GeoUtils::ScreenToScenePoints(*cam);
    EXPECT_FALSE(diamond.empty());
    // The diamond's tips lie at 2.6 * sqrt(2), about 3.68, so its bounding square runs from -4 up
    // to but not including 4: 16 half steps a side, 256 points. Fewer means the corners were cut.
    EXPECT_LT(diamond.size(), 4u * 8 * 8);
    // Inside the diamond |x| + |z| is at most 2.6 * sqrt(2). The extra 1 allows one grid step of
    // 0.5 on each axis, and 1e-3 covers rounding.
    for (const auto& p : diamond)
        EXPECT_LE(std::abs(p.x) + std::abs(p.z), 2.6f * std::sqrt(2.0f) + 1 + 1e-3f) << fmt::format("{}", p);

    // On the ground itself the view is a point: nothing.
    cam->NodePtr()->SetLocalPosition({0, 0, 0});
    EXPECT_TRUE(GeoUtils::ScreenToScenePoints(*cam).empty());
    // Its top edge on the horizon: the view reaches the ground far away or never.
    cam->NodePtr()->SetLocalPosition({0, 10, 0});
    // Looking down 45 degrees with another 45 of view above the centre leaves the top edge level,
    // parallel to the ground.
    cam->NodePtr()->SetLocalEulerAngles({45, 0, 0});
    EXPECT_TRUE(GeoUtils::ScreenToScenePoints(*cam).empty());
}

TEST(AngleUtils, Conversions) {
    // From z = 1 to z = 3 with x unchanged is straight along +z; the step of 5 in y is ignored.
    EXPECT_NEAR(AngleUtils::P2P2DAngle({1, 0, 1}, {1, 5, 3}), kPi / 2, 1e-6) << "in the ground plane";
    EXPECT_NEAR(AngleUtils::P2P2DAngle({0, 0, 0}, {-1, 0, 0}), kPi, 1e-6);
    expectPoint(AngleUtils::DisTo2D(2, kPi / 2), {0, 2}, "DisTo2D");
    struct Y {
        float angle, yRotation;
    };
    // The Y rotation is 90 minus the angle in degrees, so pi gives 90 - 180 = -90. Each row is
    // checked in both directions.
    for (const auto& y : std::vector<Y>{{0, 90}, {kPi / 2, 0}, {-kPi / 2, 180}, {kPi, -90}}) {
        EXPECT_NEAR(AngleUtils::AngleToYRotation(y.angle), y.yRotation, 1e-4);
        EXPECT_NEAR(AngleUtils::YRotationToAngle(y.yRotation), y.angle, 1e-6);
    }
    // The same 90-minus rule with degrees on both sides, which makes it its own inverse.
    EXPECT_FLOAT_EQ(AngleUtils::EulerAngleToYRotation(30), 60);
    EXPECT_FLOAT_EQ(AngleUtils::YRotationToEulerAngle(60), 30);
    // The result is in radians: pi / 4, not 45.
    EXPECT_NEAR(AngleUtils::EulerAngle({1, 1}, {2, 2}), kPi / 4, 1e-6);

    struct N {
        float in, out;
    };
    // Whole turns are added or taken off until the value lies in 0 to 360, both ends allowed: 725
    // - 720 = 5 and -30 + 360 = 330, while 360 stays 360 and does not become 0.
    for (const auto& n : std::vector<N>{{-30, 330}, {725, 5}, {360, 360}, {0, 0}, {-720, 0}, {90.5f, 90.5f}})
        EXPECT_FLOAT_EQ(AngleUtils::NormalizeEulerAngle(n.in), n.out) << n.in;
    // Values the step-by-step loop could never bring up, and non-finite ones, end.
    const float far = AngleUtils::NormalizeEulerAngle(-1e20f);
    // Near 1e20 neighbouring floats are about 8.8e12 apart, so adding 360 changes nothing and no
    // exact angle can be expected. Only the range is checked.
    EXPECT_GE(far, 0);
    EXPECT_LE(far, 360);
    // NaN is unequal even to itself, so isnan is needed here; minus infinity comes back unchanged
    // and can be compared.
    EXPECT_TRUE(std::isnan(AngleUtils::NormalizeEulerAngle(std::nanf(""))));
    EXPECT_EQ(AngleUtils::NormalizeEulerAngle(-kInf), -kInf);
}

TEST(IPos, EqualityHashAndText) {
    const IPos a(3, 4), b(3, 4), c(4, 3);
    EXPECT_TRUE(a.Equals(b));
    // Equal positions must hash alike, or the unordered_set below could keep both a and b.
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_FALSE(a.Equals(c));
    EXPECT_EQ(a.ToString(), "Pos(x:3,y:4)");
    EXPECT_EQ(IPos(-1, 0).ToString(), "Pos(x:-1,y:0)");
    struct Other : Sys::Object {};
    // An object of another type compares as unequal.
    EXPECT_FALSE(a.Equals(Other{}));
    std::unordered_set<IPos> set{a, b, c};
    // a and b are equal and take one place, c the other; swapped coordinates make a different
    // position.
    EXPECT_EQ(set.size(), 2u);
    const Stage::Core::IRect r(1, 2, 3, 4);
    // The last two constructor arguments are width and height, 3 * 4.
    EXPECT_EQ(r.width * r.height, 12);
}

}  // namespace

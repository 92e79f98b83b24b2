#include "velmo_stage/Utils/GeoUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/render/Camera.h"
#include "host/scene/SceneNode.h"
#include "host/render/Screen.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Utils/AngleUtils.h"

namespace Tech::Velmo::Stage::Utils {

namespace {
using Host::Rect;
using Host::Vector2;
using Host::Vector3;

// Twice the signed area of the triangle: positive when p, q, r run counter-clockwise with y up,
// and 0 when they lie on one line.
float area(const Vector2& p, const Vector2& q, const Vector2& r) {
    return (p.x - r.x) * (q.y - r.y) - (p.y - r.y) * (q.x - r.x);
}

// Where two segments on one line meet: the shared point nearest a1, or none.
Vector2 collinearOverlap(const Vector2& a1, const Vector2& a2, const Vector2& b1, const Vector2& b2) {
    const Vector2 d = a2 - a1;
    const float len2 = Vector2::Dot(d, d);
    if (len2 == 0) {
        const Vector2 e = b2 - b1;
        const float elen2 = Vector2::Dot(e, e);
        if (elen2 == 0) return a1 == b1 ? a1 : GeoUtils::NoPoint();
        const float u = Vector2::Dot(a1 - b1, e) / elen2;
        return u >= 0 && u <= 1 ? a1 : GeoUtils::NoPoint();
    }
    // Positions of b's ends along a, with 0 at a1 and 1 at a2; clipping them to 0..1 leaves the
    // shared part. For a from (0,0) to (4,0) and b from (6,0) to (2,0), s1 is 1.5 and s2 is 0.5,
    // so lo is 0.5 and the answer is (2,0).
    const float s1 = Vector2::Dot(b1 - a1, d) / len2;
    const float s2 = Vector2::Dot(b2 - a1, d) / len2;
    const float lo = std::max(0.0f, std::min(s1, s2));
    const float hi = std::min(1.0f, std::max(s1, s2));
    if (lo > hi) return GeoUtils::NoPoint();
    return a1 + d * lo;
}

// The line's equation evaluated at p: 0 on the line, negative to the left of a1 to a2 with y up.
// For (0,0) to (1,0), the point (0,1) gives -1. The sign is opposite to that of area, so the two
// must not be mixed in one test.
float side(const Vector2& a1, const Vector2& a2, const Vector2& p) {
    return a1.y * a2.x - a1.x * a2.y + (a2.y - a1.y) * p.x + (a1.x - a2.x) * p.y;
}

// Keeps x and z, so z plays the part of y in the flat formulas.
Vector2 ground(const Vector3& v) {
    return {v.x, v.z};
}

// Rounds halves to the nearest even integer.
float roundHalfEven(float v) {
    const float r = std::round(v);
    // A plain std::round would send 2.5 to 3. Halving first gives round(1.25) * 2 = 2, and 3.5
    // gives round(1.75) * 2 = 4.
    if (std::abs(v - std::trunc(v)) == 0.5f) return 2.0f * std::round(v / 2.0f);
    return r;
}
}  // namespace

Vector2 GeoUtils::NoPoint() {
    // Infinity equals itself, unlike NaN, so a coordinate can be compared with it directly.
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {inf, inf};
}

Vector2 GeoUtils::FindLineSegmentCrossPoint(const Vector2& a1, const Vector2& a2, const Vector2& b1,
                                            const Vector2& b2) {
    const float abc = area(a1, a2, b1);
    const float abd = area(a1, a2, b2);
    // Equal signs put both ends of b strictly on one side of a's line. A product of 0 passes, so
    // touching counts as meeting.
    if (abc * abd > 0) return NoPoint();
    // Both ends of b on a's line: the segments lie on one line, and the
    // crossing formula below would answer a1 whether or not they meet.
    if (abc == 0 && abd == 0) return collinearOverlap(a1, a2, b1, b2);
    const float cda = (b1.x - a1.x) * (b2.y - a1.y) - (b1.y - a1.y) * (b2.x - a1.x);
    // The fourth area follows from the other three without another cross product. For a from (0,0)
    // to (4,4) and b from (0,4) to (4,0): abc = 16, abd = -16, cda = -16, so cdb = 16. Then t =
    // -16 / -32 = 0.5 and the crossing is (2,2).
    const float cdb = cda + abc - abd;
    if (cda * cdb > 0) return NoPoint();
    const float t = abd == abc ? 0.0f : cda / (abd - abc);
    return a1 + (a2 - a1) * t;
}

Vector2 GeoUtils::FindCrossPoint(const Vector2& a1, const Vector2& a2, const Vector2& b1, const Vector2& b2) {
    // These are endless lines, so the crossing may lie outside both point pairs. Vertical lines
    // have no slope and are handled apart, with 0 as a placeholder that is not used for them.
    const bool aVertical = a1.x == a2.x;
    const bool bVertical = b1.x == b2.x;
    const float ka = aVertical ? 0.0f : (a2.y - a1.y) / (a2.x - a1.x);
    const float kb = bVertical ? 0.0f : (b2.y - b1.y) / (b2.x - b1.x);
    if (!aVertical && bVertical) return {b1.x, a1.y - (a1.x - b1.x) * ka};
    if (aVertical && !bVertical) return {a1.x, b1.y - (b1.x - a1.x) * kb};
    if (!aVertical && !bVertical && ka != kb) {
        const float x = (b1.y + a1.x * ka - b1.x * kb - a1.y) / (ka - kb);
        return {x, a1.y + ka * x - a1.x * ka};
    }
    // Reached for two vertical lines or equal slopes, even when both describe the same line.
    return NoPoint();
}

Vector2 GeoUtils::FindVerticalPoint(const Vector2& a1, const Vector2& a2, const Vector2& b) {
    // No slope exists here, so the foot keeps the line's x and takes b's y. The same branch
    // catches a1 == a2.
    if (a2.x == a1.x) return {a1.x, b.y};
    const float k = (a2.y - a1.y) / (a2.x - a1.x);
    // The foot of the perpendicular on the endless line: for (0,0), (2,2) and b = (2,0), k is 1, x
    // is 2 / 2 = 1 and the foot is (1,1).
    const float x = (b.x + k * (b.y - a1.y) + a1.x * k * k) / (k * k + 1);
    return {x, a1.y + k * (x - a1.x)};
}

float GeoUtils::DisPointToLine(const Vector2& a1, const Vector2& a2, const Vector2& b) {
    if (a2.x == a1.x) return std::abs(b.x - a1.x);
    const float k = (a1.y - a2.y) / (a1.x - a2.x);
    return std::abs(k * b.x - b.y + (a1.y - k * a1.x)) / std::sqrt(k * k + 1);
}

Vector2 GeoUtils::NearPointToLineSegment(const Vector2& a1, const Vector2& a2, const Vector2& b) {
    const Vector2 foot = FindVerticalPoint(a1, a2, b);
    // The foot already lies on the line, so being inside the segment's bounding box means being on
    // the segment. Both axes are tested because a vertical segment has no extent in x. Outside it
    // the nearer end wins, and a1 on a tie.
    if (std::min(a1.x, a2.x) <= foot.x && foot.x <= std::max(a1.x, a2.x) && std::min(a1.y, a2.y) <= foot.y &&
        foot.y <= std::max(a1.y, a2.y))
        return foot;
    return (b - a1).Magnitude() <= (b - a2).Magnitude() ? a1 : a2;
}

float GeoUtils::DisPointToLineSegment(const Vector2& a1, const Vector2& a2, const Vector2& b) {
    return (b - NearPointToLineSegment(a1, a2, b)).Magnitude();
}

float GeoUtils::SideValue(const Vector2& a1, const Vector2& a2, const Vector2& b) {
    return side(a1, a2, b);
}

float GeoUtils::SideValue(const Vector3& a1, const Vector3& a2, const Vector3& b) {
    return side(ground(a1), ground(a2), ground(b));
}

bool GeoUtils::IsSameSide(const Vector2& a1, const Vector2& a2, const Vector2& b, const Vector2& c) {
    // A point on the line gives 0 and counts as being on the same side as any other point.
    return side(a1, a2, b) * side(a1, a2, c) >= 0;
}

bool GeoUtils::IsSameSide(const Vector3& l1, const Vector3& l2, const Vector3& p1, const Vector3& p2) {
    return IsSameSide(ground(l1), ground(l2), ground(p1), ground(p2));
}

bool GeoUtils::IsCross(const Vector2& a1, const Vector2& a2, const Vector2& a3, const Rect& b) {
    if (b.Contains(a1) && b.Contains(a2) && b.Contains(a3)) return true;
    // Apart along x or y. (Asking whether a corner of b lies in the
    // triangle's bounds instead would miss a rectangle that runs right
    // through the triangle.)
    const float minX = std::min({a1.x, a2.x, a3.x}), maxX = std::max({a1.x, a2.x, a3.x});
    const float minY = std::min({a1.y, a2.y, a3.y}), maxY = std::max({a1.y, a2.y, a3.y});
    // Strict comparisons, so shapes that only touch are not ruled out here.
    if (maxX < b.xMin() || minX > b.xMax() || maxY < b.yMin() || minY > b.yMax()) return false;
    // Apart across one of the triangle's edges: every corner beyond it.
    const Vector2 corners[4] = {
        {b.xMin(), b.yMin()}, {b.xMin(), b.yMax()}, {b.xMax(), b.yMin()}, {b.xMax(), b.yMax()}};
    // Each row holds an edge's two ends and then the vertex opposite it, which marks the inner
    // side of that edge.
    const Vector2* edges[3][3] = {{&a1, &a2, &a3}, {&a2, &a3, &a1}, {&a3, &a1, &a2}};
    for (const auto& e : edges) {
        // For the triangle (0,0), (4,0), (0,4) and a rectangle from (3,3) to (5,5), the slanted
        // edge gives -16 at (0,0) and 8 or more at the corners, so it separates them. The test is
        // strict: a corner on the edge's line does not separate, nor does an edge whose vertexSide
        // is 0.
        const float vertexSide = side(*e[0], *e[1], *e[2]);
        bool separates = true;
        for (const auto& c : corners)
            if (!(vertexSide * side(*e[0], *e[1], c) < 0)) {
                separates = false;
                break;
            }
        if (separates) return false;
    }
    return true;
}

bool GeoUtils::PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // Works for either winding, since each test compares p with the opposite vertex. Points on an
    // edge count as inside.
    return IsSameSide(a, b, p, c) && IsSameSide(b, c, p, a) && IsSameSide(a, c, p, b);
}

Vector3 GeoUtils::LinePlaneCrossPoint(const Vector3& point, const Vector3& direct, const Vector3& planeNormal,
                                      const Vector3& planePoint) {
    // A ray parallel to the plane makes the divisor 0 and the result non-finite, which
    // ScreenToScenePoints checks for.
    const float t = Vector3::Dot(planePoint - point, planeNormal) / Vector3::Dot(direct, planeNormal);
    return point + direct.Normalized() * t;
}

Vector3 GeoUtils::ScreenPosToPlanePos(const Host::Camera& camera, const Vector3& screenPos, float planeY) {
    const Vector3 w = camera.ScreenToWorldPoint({screenPos.x, screenPos.y, camera.NearClipPlane()});
    const Vector3 c = camera.Node() ? camera.Node()->Position() : Vector3{};
    // Unit length is needed here: LinePlaneCrossPoint divides by the dot product with this vector
    // and then scales its normalized form by the result.
    const Vector3 d = (w - c).Normalized();
    return LinePlaneCrossPoint(c, d, {0, 1, 0}, {0, planeY, 0});
}

std::vector<Vector3> GeoUtils::ScreenToScenePoints(const Host::Camera& camera) {
    const auto w = static_cast<float>(Host::Screen::Width());
    const auto h = static_cast<float>(Host::Screen::Height());
    // The corners go round the screen in order, so c[0], c[1], c[2] and c[2], c[3], c[0] split the
    // view along one diagonal.
    Vector3 c[4] = {ScreenPosToPlanePos(camera, {0, 0, 0}, 0), ScreenPosToPlanePos(camera, {0, h, 0}, 0),
                    ScreenPosToPlanePos(camera, {w, h, 0}, 0), ScreenPosToPlanePos(camera, {w, 0, 0}, 0)};
    float minX = c[0].x, maxX = c[0].x, minZ = c[0].z, maxZ = c[0].z;
    for (const auto& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    std::vector<Vector3> out;
    // A view that does not meet the ground (rays parallel to it or pointing
    // up) has no finite corners; a grid walk from there would never end.
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minZ) || !std::isfinite(maxZ))
        return out;
    // Pushes the outermost corners out by 1 so that grid points near the rim pass the triangle
    // tests. minX to maxZ keep their earlier values, so the walked range does not grow with them.
    for (auto& p : c) {
        if (minX >= p.x) p.x -= 1;
        if (minZ >= p.z) p.z -= 1;
        if (maxX <= p.x) p.x += 1;
        if (maxZ <= p.z) p.z += 1;
    }
    const float x0 = std::floor(minX), z0 = std::floor(minZ);
    // The upper bounds are exclusive: a maxX of 3.5 becomes 4 and the last column is 3.5, while
    // 2.5 becomes 2 and the last column is 1.5.
    const float x1 = roundHalfEven(maxX), z1 = roundHalfEven(maxZ);
    if (x1 <= x0) return out;
    // A view close to the horizon reaches the ground very far away; its grid
    // would not fit in memory.
    const double cells =
        (static_cast<double>(x1) - x0) * 2 * std::max(0.0, (static_cast<double>(z1) - z0) * 2);
    // Two steps per unit on each axis: 10 by 20 units make 20 * 40 = 800 cells. This counts the
    // whole box, before the triangle tests thin it out.
    if (cells > MaxScenePoints) {
        Logger::Log::Warn("ScreenToScenePoints: the view covers {0} grid points, more than {1}", cells,
                          MaxScenePoints);
        return out;
    }
    for (float x = x0; x < x1; x += 0.5f)
        for (float z = z0; z < z1; z += 0.5f) {
            // Points come out ordered by x, then z. One on the shared diagonal passes both tests
            // but is added once.
            const Vector3 p{x, 0, z};
            if (PointInTriangle(p, c[0], c[1], c[2]) || PointInTriangle(p, c[2], c[3], c[0]))
                out.push_back(p);
        }
    return out;
}

// Turns p1 about p2 by radians, counter-clockwise with y up: (2,1) about (1,1) by a quarter turn
// has dx = 1 and dy = 0 and lands on (1,2).
Vector2 GeoUtils::Rotation2D(const Vector2& p1, const Vector2& p2, float angel) {
    const float dx = p1.x - p2.x, dy = p1.y - p2.y;
    const float cs = std::cos(angel), sn = std::sin(angel);
    return {p2.x + dx * cs - dy * sn, p2.y + dx * sn + dy * cs};
}

float GeoUtils::Overlaps(const Rect& r1, const Rect& r2) {
    // Rectangles that only share an edge give 0. For 0..4 by 0..4 and 2..6 by 3..5 the shared area
    // is (4 - 2) * (4 - 3) = 2.
    if (!(r2.xMin() < r1.xMax() && r1.xMin() < r2.xMax() && r2.yMin() < r1.yMax() && r1.yMin() < r2.yMax()))
        return 0;
    return (std::min(r1.xMax(), r2.xMax()) - std::max(r1.xMin(), r2.xMin())) *
           (std::min(r1.yMax(), r2.yMax()) - std::max(r1.yMin(), r2.yMin()));
}

float GeoUtils::Angle(const Vector2& from, const Vector2& to) {
    const Vector2 d = to - from;
    const float m = d.Magnitude();
    // Points that practically coincide have no direction; returning 0 also avoids dividing by a
    // zero length.
    if (m < 1e-15f) return 0;
    // Rounding can push the ratio slightly past 1, where acos gives NaN, hence the clamp. acos
    // alone covers only the upper half turn, so the sign of d.y supplies the rest: from (0,0) to
    // (0,-2) gives 90 degrees and then about -1.5708.
    const float degrees = std::acos(std::clamp(d.x / m, -1.0f, 1.0f)) * 57.29578f;
    const float radians = degrees / 180.0f * AngleUtils::PI;
    return d.y < 0 ? -radians : radians;
}

Vector2 GeoUtils::VectorLength(float angle, float length) {
    return {std::cos(angle) * length, std::sin(angle) * length};
}

}  // namespace Tech::Velmo::Stage::Utils

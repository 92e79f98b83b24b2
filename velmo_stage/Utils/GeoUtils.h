#pragma once
// GeoUtils: 2D geometry for map and camera logic, and a few helpers in the
// ground plane (x-z; y is ignored). Single precision; no allocation except
// the list of ScreenToScenePoints. "No point" is (+inf, +inf).
//
// side(a1, a2, p) = a1.y*a2.x - a1.x*a2.y + (a2.y - a1.y)*p.x + (a1.x - a2.x)*p.y
// is the sign of p's side of the line a1a2 (0 on the line).
//
// The slope-based operations (FindVerticalPoint, DisPointToLine,
// NearPointToLineSegment) treat a vertical line (a1.x == a2.x) exactly: the
// foot of the perpendicular is (a1.x, b.y) and the distance |b.x - a1.x|.

#include <vector>

#include "host/core/Rect.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Host {
class Camera;
}

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API GeoUtils {
public:
    GeoUtils() = delete;
    using Vector2 = Host::Vector2;
    using Vector3 = Host::Vector3;
    using Rect = Host::Rect;

    static Vector2 NoPoint();

    // Where segments a1a2 and b1b2 cross (touching counts), or NoPoint().
    static Vector2 FindLineSegmentCrossPoint(const Vector2& a1, const Vector2& a2, const Vector2& b1,
                                             const Vector2& b2);
    // Where the infinite lines cross, or NoPoint() for parallel lines.
    static Vector2 FindCrossPoint(const Vector2& a1, const Vector2& a2, const Vector2& b1, const Vector2& b2);
    // The foot of the perpendicular from b onto the line a1a2.
    static Vector2 FindVerticalPoint(const Vector2& a1, const Vector2& a2, const Vector2& b);
    // The distance from b to the line a1a2.
    static float DisPointToLine(const Vector2& a1, const Vector2& a2, const Vector2& b);
    // The point of segment a1a2 nearest to b.
    static Vector2 NearPointToLineSegment(const Vector2& a1, const Vector2& a2, const Vector2& b);
    static float DisPointToLineSegment(const Vector2& a1, const Vector2& a2, const Vector2& b);

    static float SideValue(const Vector2& a1, const Vector2& a2, const Vector2& b);
    static float SideValue(const Vector3& a1, const Vector3& a2, const Vector3& b);
    // On the same side of line a1a2 (a point on the line counts as either side).
    static bool IsSameSide(const Vector2& a1, const Vector2& a2, const Vector2& b, const Vector2& c);
    static bool IsSameSide(const Vector3& l1, const Vector3& l2, const Vector3& p1, const Vector3& p2);
    // Whether triangle a1a2a3 meets rectangle b.
    static bool IsCross(const Vector2& a1, const Vector2& a2, const Vector2& a3, const Rect& b);
    // Ground plane; points on an edge are inside.
    static bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

    // point + t * normalised(direct), t = dot(planePoint - point, n) / dot(direct, n).
    static Vector3 LinePlaneCrossPoint(const Vector3& point, const Vector3& direct,
                                       const Vector3& planeNormal, const Vector3& planePoint);
    // Where the camera's ray through a screen point meets the plane y = planeY.
    static Vector3 ScreenPosToPlanePos(const Host::Camera& camera, const Vector3& screenPos, float planeY);
    // Ground points (y = 0) on a half-unit grid under the camera's view,
    // x-major. Empty when the view does not reach the ground in finite points
    // or its grid would hold more than MaxScenePoints points (logged).
    static constexpr double MaxScenePoints = 4.0 * 1024 * 1024;
    static std::vector<Vector3> ScreenToScenePoints(const Host::Camera& camera);

    // p1 turned about p2 by `angel` radians counter-clockwise.
    static Vector2 Rotation2D(const Vector2& p1, const Vector2& p2, float angel);
    // The area the rectangles share when they overlap strictly, else 0.
    static float Overlaps(const Rect& r1, const Rect& r2);
    // The signed angle in radians from +x to to - from (0 for a zero vector).
    static float Angle(const Vector2& from, const Vector2& to);
    static Vector2 VectorLength(float angle, float length);
};

}  // namespace Tech::Velmo::Stage::Utils

#pragma once
// AngleUtils: conversions between ground-plane directions (radians, measured
// from +x towards +z) and the engine's rotation about the vertical axis
// (degrees). Single precision, no allocation.

#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API AngleUtils {
public:
    AngleUtils() = delete;
    static constexpr float PI = 3.1415927f;

    // The direction from start to end in the ground plane, radians.
    static float P2P2DAngle(const Host::Vector3& start, const Host::Vector3& end);
    // (cos(angle) * dis, sin(angle) * dis).
    static Host::Vector2 DisTo2D(float dis, float angle);
    // A ground direction in radians as a rotation about y in degrees, and back.
    static float AngleToYRotation(float angle) { return angle / (-PI) * 180.0f + 90.0f; }
    static float YRotationToAngle(float value) { return (value - 90.0f) / (-180.0f) * PI; }
    // The same in degrees on both sides.
    static float EulerAngleToYRotation(float angle) { return 90.0f - angle; }
    static float YRotationToEulerAngle(float value) { return -(value - 90.0f); }
    // atan2 of p2 - p1: radians, despite the name.
    static float EulerAngle(const Host::Vector2& p1, const Host::Vector2& p2);
    // Into [0, 360]: 360 itself stays 360. Non-finite values come back unchanged.
    static float NormalizeEulerAngle(float value);
};

}  // namespace Tech::Velmo::Stage::Utils

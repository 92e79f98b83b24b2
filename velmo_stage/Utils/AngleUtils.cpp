#include "velmo_stage/Utils/AngleUtils.h"

#include <cmath>

namespace Tech::Velmo::Stage::Utils {

float AngleUtils::P2P2DAngle(const Host::Vector3& start, const Host::Vector3& end) {
    return std::atan2(end.z - start.z, end.x - start.x);
}

Host::Vector2 AngleUtils::DisTo2D(float dis, float angle) {
    return {std::cos(angle) * dis, std::sin(angle) * dis};
}

float AngleUtils::EulerAngle(const Host::Vector2& p1, const Host::Vector2& p2) {
    return std::atan2(p2.y - p1.y, p2.x - p1.x);
}

float AngleUtils::NormalizeEulerAngle(float value) {
    if (!std::isfinite(value)) return value;
    // Adding 360 step by step keeps the float results of small angles exact as
    // stated; far below zero a remainder first keeps the loop short (a huge
    // value would not change at all when 360 is added).
    if (value < -36000.0f) value = std::fmod(value, 360.0f);
    while (value < 0) value += 360.0f;
    if (value > 360.0f) value = std::fmod(value, 360.0f);
    return value;
}

}  // namespace Tech::Velmo::Stage::Utils

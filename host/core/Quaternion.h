#pragma once
// A rotation as a unit quaternion (x, y, z, w).
//
// Euler angles are degrees, applied about z first, then x, then y (all about
// the parent's axes), which is the order scene tools and game code expect:
// Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/Export.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // A rotation of `degrees` about `axis` (any length; a zero axis gives identity).
    static Quaternion AngleAxis(float degrees, const Vector3& axis) {
        const Vector3 n = axis.Normalized();
        if (n == Vector3::zero()) return identity();
        const double half = degrees * std::numbers::pi / 360.0;
        const auto s = static_cast<float>(std::sin(half));
        return {n.x * s, n.y * s, n.z * s, static_cast<float>(std::cos(half))};
    }

    static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
        const double k = std::numbers::pi / 360.0;
        const double cx = std::cos(xDeg * k), sx = std::sin(xDeg * k);
        const double cy = std::cos(yDeg * k), sy = std::sin(yDeg * k);
        const double cz = std::cos(zDeg * k), sz = std::sin(zDeg * k);
        // qy * qx * qz, expanded.
        return {
            static_cast<float>(cy * sx * cz + sy * cx * sz), static_cast<float>(sy * cx * cz - cy * sx * sz),
            static_cast<float>(cy * cx * sz - sy * sx * cz), static_cast<float>(cy * cx * cz + sy * sx * sz)};
    }
    static Quaternion Euler(const Vector3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

    // The Euler angles of this rotation, each in [0, 360). At gimbal lock
    // (x = +-90) z is 0 and y carries the whole turn.
    Vector3 EulerAngles() const {
        const Quaternion q = Normalized();
        const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
        const double m12 = 2 * (qy * qz - qw * qx);
        const double sinX = std::clamp(-m12, -1.0, 1.0);
        double ex, ey, ez;
        if (std::abs(sinX) < 0.9999995) {
            ex = std::asin(sinX);
            ey = std::atan2(2 * (qx * qz + qw * qy), 1 - 2 * (qx * qx + qy * qy));
            ez = std::atan2(2 * (qx * qy + qw * qz), 1 - 2 * (qx * qx + qz * qz));
        } else {
            ex = sinX > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
            ey = std::atan2(-2 * (qx * qz - qw * qy), 1 - 2 * (qy * qy + qz * qz));
            ez = 0;
        }
        return {normalizeDegrees(ex), normalizeDegrees(ey), normalizeDegrees(ez)};
    }

    // The rotation that turns +z to `forward` with y as close to `up` as it can.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = {0, 1, 0});

    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // The angle in degrees between two rotations.
    static float Angle(const Quaternion& a, const Quaternion& b) {
        const float d = std::min(std::abs(Dot(a.Normalized(), b.Normalized())), 1.0f);
        return static_cast<float>(2.0 * std::acos(d) * 180.0 / std::numbers::pi);
    }

    Quaternion Normalized() const {
        const float m = std::sqrt(x * x + y * y + z * z + w * w);
        return m > 1e-20f ? Quaternion{x / m, y / m, z / m, w / m} : identity();
    }
    // The inverse of a unit quaternion.
    constexpr Quaternion Inverse() const { return {-x, -y, -z, w}; }

    // `a * b` rotates by b first, then by a.
    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    constexpr Vector3 operator*(const Vector3& v) const {
        // v + w t + q x t with t = 2 (q x v)
        const float tx = 2 * (y * v.z - z * v.y);
        const float ty = 2 * (z * v.x - x * v.z);
        const float tz = 2 * (x * v.y - y * v.x);
        return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz),
                v.z + w * tz + (x * ty - y * tx)};
    }
    constexpr bool operator==(const Quaternion& o) const = default;

private:
    static float normalizeDegrees(double radians) {
        double d = std::fmod(radians * 180.0 / std::numbers::pi, 360.0);
        if (d < 0) d += 360.0;
        auto f = static_cast<float>(d);
        return f >= 360.0f ? 0.0f : f;
    }
};

inline Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    const Vector3 f = forward.Normalized();
    if (f == Vector3::zero()) return identity();
    auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    Vector3 r = cross(up, f).Normalized();
    if (r == Vector3::zero()) {
        // `up` is parallel to `forward`: any right axis square to forward will do.
        r = cross(std::abs(f.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0}, f).Normalized();
    }
    const Vector3 u = cross(f, r);
    // Columns r, u, f form the rotation matrix.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

}  // namespace Tech::Velmo::Host

template <>
struct fmt::formatter<Tech::Velmo::Host::Quaternion> : fmt::formatter<std::string_view> {
    auto format(const Tech::Velmo::Host::Quaternion& q, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "({:.5f}, {:.5f}, {:.5f}, {:.5f})", q.x, q.y, q.z, q.w);
    }
};

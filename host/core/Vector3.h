/*
 * The 3D counterpart of Vector2, with the same value semantics: += and -= change the vector in
 * place, while the other operators return a new one. It converts to and from Vector2, so 2D
 * positions can be passed where a 3D one is expected. Distance and Normalized build on Magnitude.
 */
#pragma once
// A 3D vector of floats (scene positions, scales, Euler angles in degrees).

#include <fmt/format.h>

#include <cmath>

#include "host/Export.h"
#include "host/core/Vector2.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    // Implicit on purpose of use: widening loses nothing, as z becomes 0.
    constexpr Vector3(const Vector2& v) : x(v.x), y(v.y), z(0) {}
    // Explicit because z is dropped; going to Vector2 and back turns (1, 2, 3) into (1, 2, 0).
    constexpr explicit operator Vector2() const { return {x, y}; }

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }

    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 Normalized() const {
        float m = Magnitude();
        // As in Vector2, a length of 1e-5 or less yields zero instead of a division by almost
        // nothing.
        return m > 1e-5f ? Vector3{x / m, y / m, z / m} : Vector3{};
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
    static constexpr float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    // Multiplies component by component: (1, 2, 3) and (2, 2, 2) give (2, 4, 6). Dot sums the same
    // products.
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z};
    }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    // Compares the floats exactly; a NaN component makes a vector unequal even to itself.
    constexpr bool operator==(const Vector3& o) const = default;
};

constexpr Vector3 operator*(float s, const Vector3& v) {
    return v * s;
}

}  // namespace Tech::Velmo::Host

// The text form, as log lines and message dumps print vectors.
template <>
struct fmt::formatter<Tech::Velmo::Host::Vector3> : fmt::formatter<std::string_view> {
    // Rounds to two decimals, so vectors that print alike may still compare unequal.
    auto format(const Tech::Velmo::Host::Vector3& v, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
    }
};

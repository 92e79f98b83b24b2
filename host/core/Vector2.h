/*
 * A plain value type for 2D float arithmetic. Among its operators only += and -= change the vector
 * they are called on; the others return a new one. Distance and Normalized build on Magnitude, and
 * a formatter gives the text form.
 */
#pragma once
// A 2D vector of floats (screen and UI positions).

#include <fmt/format.h>

#include <cmath>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Vector2 {
    float x = 0;
    float y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }

    float Magnitude() const { return std::sqrt(x * x + y * y); }
    // Avoids the square root, which is enough for comparing lengths: (3, 4) gives 25.
    constexpr float SqrMagnitude() const { return x * x + y * y; }
    Vector2 Normalized() const {
        float m = Magnitude();
        // Lengths up to 1e-5 give the zero vector, which avoids dividing by zero; (3, 4) has
        // length 5 and gives (0.6, 0.8).
        return m > 1e-5f ? Vector2{x / m, y / m} : Vector2{};
    }
    static float Distance(const Vector2& a, const Vector2& b) { return (a - b).Magnitude(); }
    static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vector2& operator+=(const Vector2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(const Vector2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // Exact comparison without tolerance, so results that differ by rounding are unequal.
    constexpr bool operator==(const Vector2& o) const = default;
};

constexpr Vector2 operator*(float s, const Vector2& v) {
    return v * s;
}

}  // namespace Tech::Velmo::Host

// The text form, as log lines and message dumps print vectors.
template <>
struct fmt::formatter<Tech::Velmo::Host::Vector2> : fmt::formatter<std::string_view> {
    // Two fixed decimals: (1, 2.5) prints as "(1.00, 2.50)".
    auto format(const Tech::Velmo::Host::Vector2& v, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "({:.2f}, {:.2f})", v.x, v.y);
    }
};

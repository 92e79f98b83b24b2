#pragma once
// A 2D vector of integers (grid cells, pixel positions).

#include <fmt/format.h>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Vector2Int {
    int x = 0;
    int y = 0;

    constexpr Vector2Int() = default;
    constexpr Vector2Int(int x_, int y_) : x(x_), y(y_) {}

    static constexpr Vector2Int zero() { return {0, 0}; }
    static constexpr Vector2Int one() { return {1, 1}; }

    constexpr Vector2Int operator+(const Vector2Int& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2Int operator-(const Vector2Int& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const Vector2Int& o) const = default;
};

}  // namespace Tech::Velmo::Host

// The text form, as log lines and message dumps print vectors.
template <>
struct fmt::formatter<Tech::Velmo::Host::Vector2Int> : fmt::formatter<std::string_view> {
    auto format(const Tech::Velmo::Host::Vector2Int& v, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "({}, {})", v.x, v.y);
    }
};

#pragma once
// A 3D vector of integers (grid cells).

#include <fmt/format.h>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Vector3Int {
    int x = 0;
    int y = 0;
    int z = 0;

    constexpr Vector3Int() = default;
    constexpr Vector3Int(int x_, int y_, int z_ = 0) : x(x_), y(y_), z(z_) {}

    static constexpr Vector3Int zero() { return {0, 0, 0}; }
    static constexpr Vector3Int one() { return {1, 1, 1}; }

    constexpr Vector3Int operator+(const Vector3Int& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3Int operator-(const Vector3Int& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr bool operator==(const Vector3Int& o) const = default;
};

}  // namespace Tech::Velmo::Host

// The text form, as log lines and message dumps print vectors.
template <>
struct fmt::formatter<Tech::Velmo::Host::Vector3Int> : fmt::formatter<std::string_view> {
    auto format(const Tech::Velmo::Host::Vector3Int& v, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "({}, {}, {})", v.x, v.y, v.z);
    }
};

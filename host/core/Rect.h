#pragma once
// A rectangle of floats: (x, y) is the lower-left corner. A point is inside
// when xMin <= x < xMax and yMin <= y < yMax.

#include "host/Export.h"
#include "host/core/Vector2.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float width_, float height_)
        : x(x_), y(y_), width(width_), height(height_) {}

    constexpr float xMin() const { return x; }
    constexpr float yMin() const { return y; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }

    constexpr bool Contains(const Vector2& p) const {
        return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
    }
    constexpr bool operator==(const Rect& o) const = default;
};

}  // namespace Tech::Velmo::Host

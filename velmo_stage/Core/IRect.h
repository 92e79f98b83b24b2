#pragma once
// IRect: an integer rectangle (lower-left corner, width, height); a plain record.

#include <cstdint>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

struct VELMO_STAGE_API IRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    IRect() = default;
    IRect(std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_)
        : x(x_), y(y_), width(width_), height(height_) {}
    bool operator==(const IRect&) const = default;
};

}  // namespace Tech::Velmo::Stage::Core

#pragma once

#include "host/Export.h"
// A colour of four floats, 0..1 (white by default), as sprites and
// user-interface graphics are tinted with.

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace Tech::Velmo::Host

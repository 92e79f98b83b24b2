#include "velmo_stage/Core/IPos.h"

#include <fmt/format.h>

namespace Tech::Velmo::Stage::Core {

std::string IPos::ToString() const {
    return fmt::format("Pos(x:{0},y:{1})", x, y);
}

bool IPos::Equals(const Object& other) const {
    const auto* o = dynamic_cast<const IPos*>(&other);
    return o && o->x == x && o->y == y;
}

std::int32_t IPos::GetHashCode() const {
    // Mixes y so that (x, y) and (y, x) land apart.
    const std::uint32_t h =
        static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    return static_cast<std::int32_t>(h);
}

}  // namespace Tech::Velmo::Stage::Core

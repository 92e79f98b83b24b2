#pragma once
// IPos: an integer grid position. Equal positions hash alike, so IPos works
// as a key in hash tables and in registries keyed by hash code.

#include <cstdint>
#include <functional>
#include <string>

#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

class VELMO_STAGE_API IPos : public Sys::Object {
public:
    std::int32_t x = 0;
    std::int32_t y = 0;

    IPos() = default;
    IPos(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}

    // "Pos(x:3,y:4)".
    std::string ToString() const override;
    bool Equals(const Object& other) const override;
    std::int32_t GetHashCode() const override;

    bool operator==(const IPos& o) const { return x == o.x && y == o.y; }
};

}  // namespace Tech::Velmo::Stage::Core

template <>
struct std::hash<Tech::Velmo::Stage::Core::IPos> {
    std::size_t operator()(const Tech::Velmo::Stage::Core::IPos& p) const noexcept {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(p.GetHashCode()));
    }
};

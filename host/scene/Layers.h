#pragma once
// Scene layers 0-31 and their names. The built-in names are "Default" (0),
// "TransparentFX" (1), "Ignore Raycast" (2), "Water" (4) and "UI" (5).

#include <string>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Layers {
public:
    static constexpr int Count = 32;
    // The layer's name, or empty for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // The layer with this name, or -1.
    static int NameToLayer(std::string_view name);
    // A mask with the bits of the named layers; unknown names add nothing.
    static int GetMask(std::initializer_list<std::string_view> names);
};

}  // namespace Tech::Velmo::Host

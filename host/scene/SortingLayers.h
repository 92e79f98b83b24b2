#pragma once
// Sorting layers: named layers with an order value; renderers of a layer
// with a lower value are drawn first. "Default" (id 0, value 0) always exists.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API SortingLayer {
    int Id = 0;
    std::string Name;
    int Value = 0;
};

class VELMO_HOST_API SortingLayers {
public:
    static constexpr std::string_view DefaultName = "Default";

    // Adds a layer (or gives an existing one a new value); returns its id.
    // An empty name is refused with -1.
    static int Add(std::string_view name, int value);
    static bool Exists(std::string_view name);
    // -1 when unknown.
    static int IdOf(std::string_view name);
    // Empty when unknown.
    static std::string NameOf(int id);
    // The layer's value; 0 (the default layer's) when unknown.
    static int ValueOf(std::string_view name);
    static int ValueOfId(int id);
    // Every layer, lowest value first (ties in the order they were added).
    static std::vector<SortingLayer> Layers();
    // Back to the default layer alone (tests).
    static void Reset();
};

}  // namespace Tech::Velmo::Host

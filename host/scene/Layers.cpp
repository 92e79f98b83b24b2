/*
 * Maps layer numbers to names and back through one table built on first use, and combines named
 * layers into a bit mask.
 */
#include "host/scene/Layers.h"

#include <array>

namespace Tech::Velmo::Host {

namespace {
std::array<std::string, Layers::Count>& names() {
    static std::array<std::string, Layers::Count> n = [] {
        std::array<std::string, Layers::Count> a;
        a[0] = "Default";
        a[1] = "TransparentFX";
        a[2] = "Ignore Raycast";
        a[4] = "Water";
        a[5] = "UI";
        return a;
    }();
    return n;
}
}  // namespace

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= Count) return {};
    return names()[static_cast<std::size_t>(layer)];
}

int Layers::NameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so without this test an empty name would match layer 3.
    if (name.empty()) return -1;
    for (int i = 0; i < Count; ++i)
        if (names()[static_cast<std::size_t>(i)] == name) return i;
    return -1;
}

int Layers::GetMask(std::initializer_list<std::string_view> list) {
    int mask = 0;
    for (auto n : list) {
        int l = NameToLayer(n);
        // Layer l sets bit l: "Water" and "UI" together give 16 + 32 = 48.
        if (l >= 0) mask |= 1 << l;
    }
    return mask;
}

}  // namespace Tech::Velmo::Host

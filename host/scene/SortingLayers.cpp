/*
 * Keeps the sorting layers in one process-wide list, in the order they were added, and answers
 * lookups by scanning it. The list starts with the default layer, and Reset brings it back to that
 * state.
 */
#include "host/scene/SortingLayers.h"

#include <algorithm>

namespace Tech::Velmo::Host {

namespace {
std::vector<SortingLayer>& layers() {
    static std::vector<SortingLayer> all{{0, std::string(SortingLayers::DefaultName), 0}};
    return all;
}
// One above the highest id in use: with the default layer's 0 alone, the first added layer gets 1,
// the next 2.
int nextId() {
    int id = 0;
    for (const auto& l : layers()) id = std::max(id, l.Id);
    return id + 1;
}
}  // namespace

int SortingLayers::Add(std::string_view name, int value) {
    if (name.empty()) return -1;
    for (auto& l : layers())
        if (l.Name == name) {
            l.Value = value;
            return l.Id;
        }
    int id = nextId();
    layers().push_back({id, std::string(name), value});
    return id;
}

bool SortingLayers::Exists(std::string_view name) { return IdOf(name) >= 0; }

int SortingLayers::IdOf(std::string_view name) {
    for (const auto& l : layers())
        if (l.Name == name) return l.Id;
    return -1;
}

std::string SortingLayers::NameOf(int id) {
    for (const auto& l : layers())
        if (l.Id == id) return l.Name;
    return {};
}

int SortingLayers::ValueOf(std::string_view name) {
    for (const auto& l : layers())
        if (l.Name == name) return l.Value;
    return 0;
}

int SortingLayers::ValueOfId(int id) {
    for (const auto& l : layers())
        if (l.Id == id) return l.Value;
    return 0;
}

std::vector<SortingLayer> SortingLayers::Layers() {
    // Sorts a copy, since the stored list has to keep its insertion order for ties to come out
    // right.
    auto out = layers();
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Value < b.Value; });
    return out;
}

void SortingLayers::Reset() { layers() = {{0, std::string(DefaultName), 0}}; }

}  // namespace Tech::Velmo::Host

#pragma once
// The scene tree as JSON, so that tests and a game module's CI can assert on
// what the game built:
//
//   {"screen": {"width": 1280, "height": 720, "dpi": 320},
//    "scenes": [{"name": "Main", "nodes": [
//      {"name": "Hero", "fullName": "World.Hero", "active": true, "activeInHierarchy": true,
//       "layer": 0, "tag": "Untagged", "position": [1, 0, 2], "rotation": [0, 90, 0],
//       "scale": [1, 1, 1], "components": ["Game.HeroView"], "children": [...]}]}]}
//
// Scenes in load order (the survivors' scene last); nodes and children in
// their sibling order. Position, rotation (Euler degrees) and scale (lossy)
// are world values rounded to 4 decimals.

#include <string>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class Application;

class VELMO_HOST_API SceneDump {
public:
    static std::string ToJson(const Application& app);
    // Writes ToJson to `path` durably (support/DurableFile.h).
    // False, with the reason in `error`, when it cannot be written.
    static bool WriteFile(const Application& app, const std::string& path, std::string& error);
};

}  // namespace Tech::Velmo::Host

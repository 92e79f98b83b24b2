#pragma once
// A scene-node template: an asset (class "SceneNodeTemplate") that describes a
// node tree in JSON and is instanced into the scene.
//
//   {"name": "UpdateView", "active": true, "layer": "UI", "tag": "Untagged",
//    "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//    "components": [{"type": "UpdateView", "enabled": true}],
//    "children": [ ...nodes of the same shape... ]}
//
// Components are named by their registered class (ComponentRegistry). Every
// member but "name" is optional. The whole tree is built before any of its
// components wakes, as the engine does for templates.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/assets/Asset.h"
#include "host/Export.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class SceneNode;

class VELMO_HOST_API SceneNodeTemplate : public Asset {
public:
    struct ComponentDesc {
        std::string Type;
        bool Enabled = true;
    };
    struct NodeDesc {
        std::string Name;
        bool Active = true;
        int Layer = 0;
        std::optional<std::string> Tag;
        Vector3 Position;
        Vector3 Rotation;
        Vector3 Scale = Vector3::one();
        std::vector<ComponentDesc> Components;
        std::vector<NodeDesc> Children;
    };

    // Parses the description; throws std::runtime_error when it is malformed.
    SceneNodeTemplate(std::string name, Bytes data);

    const NodeDesc& Root() const { return root_; }

    // A new node tree under `parent` (or a root of the active scene). A
    // component class that is not registered is reported on the engine log
    // and left out. Null after an engine-log error when the template is
    // destroyed or no application runs.
    std::shared_ptr<SceneNode> Instantiate(SceneNode* parent = nullptr) const;

private:
    NodeDesc root_;
};

}  // namespace Tech::Velmo::Host

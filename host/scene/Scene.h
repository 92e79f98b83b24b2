#pragma once
// A loaded scene: a name and its root nodes. The host keeps one active scene,
// any additively loaded ones, and the scene of nodes that survive scene
// changes ("DontDestroyOnLoad").

#include <memory>
#include <string>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class SceneNode;

class VELMO_HOST_API Scene {
public:
    explicit Scene(std::string name) : name_(std::move(name)) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return name_; }
    bool IsLoaded() const { return loaded_; }
    // Root nodes in the order they were added.
    const std::vector<std::shared_ptr<SceneNode>>& RootNodes() const { return roots_; }

private:
    friend class SceneNode;
    friend class Application;
    std::string name_;
    bool loaded_ = true;
    std::vector<std::shared_ptr<SceneNode>> roots_;
};

}  // namespace Tech::Velmo::Host

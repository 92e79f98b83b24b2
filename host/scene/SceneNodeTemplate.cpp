/*
 * Parses a JSON description once, in the constructor, into a tree of plain NodeDesc records, and
 * builds live nodes from that tree on each Instantiate call. parseNode and build are both
 * recursive and walk the same shape: the first validates and fills the records, the second replays
 * them onto scene nodes. The records do not change afterwards, so one template can be instanced
 * repeatedly.
 */
#include "host/scene/SceneNodeTemplate.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/scene/Layers.h"
#include "host/scene/SceneNode.h"

namespace Tech::Velmo::Host {

namespace {

// The root is depth 0, so 64 levels below it are accepted and a node at depth 65 throws. The limit
// bounds the recursion of parseNode and thereby that of build.
constexpr int MaxDepth = 64;

// An absent key gives `def`. A present one must hold exactly three elements, and get<float> throws
// on an element such as a string.
Vector3 vec(const nlohmann::json& j, const char* key, Vector3 def) {
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (!it->is_array() || it->size() != 3) throw std::runtime_error(std::string("\"") + key + "\" must be an array of three numbers");
    return Vector3{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

SceneNodeTemplate::NodeDesc parseNode(const nlohmann::json& j, int depth) {
    if (depth > MaxDepth) throw std::runtime_error("nodes nested too deep");
    if (!j.is_object()) throw std::runtime_error("a node must be a JSON object");
    SceneNodeTemplate::NodeDesc n;
    n.Name = j.at("name").get<std::string>();
    n.Active = j.value("active", true);
    if (auto layer = j.find("layer"); layer != j.end()) {
        // A name is looked up, and a negative result means it is unknown. A number is taken as the
        // index itself and must lie between 0 and Layers::Count - 1.
        if (layer->is_string()) {
            n.Layer = Layers::NameToLayer(layer->get<std::string>());
            if (n.Layer < 0) throw std::runtime_error("unknown layer " + layer->get<std::string>());
        } else {
            n.Layer = layer->get<int>();
            if (n.Layer < 0 || n.Layer >= Layers::Count) throw std::runtime_error("layer out of range");
        }
    }
    if (auto tag = j.find("tag"); tag != j.end()) n.Tag = tag->get<std::string>();
    n.Position = vec(j, "position", Vector3{});
    n.Rotation = vec(j, "rotation", Vector3{});
    n.Scale = vec(j, "scale", Vector3::one());
    if (auto cs = j.find("components"); cs != j.end()) {
        for (const auto& c : *cs) {
            SceneNodeTemplate::ComponentDesc d;
            // A bare string is short for an object with that type and leaves the component
            // enabled.
            d.Type = c.is_string() ? c.get<std::string>() : c.at("type").get<std::string>();
            if (d.Type.empty()) throw std::runtime_error("a component has no type");
            if (c.is_object()) d.Enabled = c.value("enabled", true);
            n.Components.push_back(std::move(d));
        }
    }
    if (auto ch = j.find("children"); ch != j.end())
        for (const auto& c : *ch) n.Children.push_back(parseNode(c, depth + 1));
    return n;
}

void build(const SceneNodeTemplate::NodeDesc& d, SceneNode& node) {
    node.SetLayer(d.Layer);
    if (d.Tag) node.SetTag(*d.Tag);
    node.SetLocalPosition(d.Position);
    node.SetLocalEulerAngles(d.Rotation);
    node.SetLocalScale(d.Scale);
    // AddComponent can yield null; such a component is skipped and the rest of the node is still
    // built. Disabling happens here, before Instantiate activates the root.
    for (const auto& c : d.Components)
        if (auto com = node.AddComponent(c.Type); com && !c.Enabled) com->SetEnabled(false);
    for (const auto& child : d.Children) {
        auto n = SceneNode::Create(child.Name, &node);
        n->SetActive(child.Active);
        build(child, *n);
    }
}

const bool registered = AssetClasses::Register(AssetClasses::SceneNodeTemplate, AssetClasses::Object, [](const std::string& name, Bytes data) {
    return std::make_shared<SceneNodeTemplate>(name, std::move(data));
});

}  // namespace

SceneNodeTemplate::SceneNodeTemplate(std::string name, Bytes data)
    : Asset(std::move(name), std::string(AssetClasses::SceneNodeTemplate), std::move(data)) {
    (void)registered;
    try {
        const Bytes& b = Data();
        root_ = parseNode(nlohmann::json::parse(b.begin(), b.end()), 0);
    } catch (const std::exception& e) {
        // JSON errors and parseNode's own are rethrown as one exception type that names the asset.
        throw std::runtime_error("Bad scene-node template " + Name() + ": " + e.what());
    }
}

std::shared_ptr<SceneNode> SceneNodeTemplate::Instantiate(SceneNode* parent) const {
    if (IsDestroyed()) {
        EngineLog::Error("The template " + Name() + " has been destroyed");
        return nullptr;
    }
    if (!Application::Current()) {
        EngineLog::Error("Cannot instance " + Name() + ": no application is running");
        return nullptr;
    }
    auto root = SceneNode::Create(root_.Name, parent);
    // Inactive while it is built, so that no component wakes before the tree is complete.
    root->SetActive(false);
    build(root_, *root);
    root->SetActive(root_.Active);
    return root;
}

}  // namespace Tech::Velmo::Host

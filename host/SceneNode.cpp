/*
 * Implements the scene tree: naming, activation, parenting, 2D transforms, components, cloning and
 * destruction. Nodes own their children and components through shared pointers, while the links up
 * to parent and scene are raw. Only a root stores its scene, so questions about scene, activity or
 * template status climb to the root. Calls that change activity or parentage finish with
 * refreshSubtree(), which lets components re-evaluate their state. Destroy() defers to the
 * application's queue, and destroyNow() does the actual teardown.
 */
#include "host/SceneNode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "host/Application.h"
#include "host/ComponentRegistry.h"
#include "host/EngineLog.h"
#include "host/Scene.h"

namespace Tech::Velmo::Host {

namespace {
// Positive angles turn counterclockwise and z is kept: (1,0) by 90 degrees gives (0,1).
Vector3 rotateZ(const Vector3& v, float degrees) {
    if (degrees == 0) return v;
    const double r = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    return {static_cast<float>(v.x * c - v.y * s), static_cast<float>(v.x * s + v.y * c), v.z};
}
// An axis scaled to zero has no inverse; returning 0 keeps infinities and NaN out of local
// positions.
float safeDiv(float a, float b) {
    return b == 0 ? 0 : a / b;
}
}  // namespace

SceneNode::SceneNode(std::string name) : name_(std::move(name)) {}

SceneNode::~SceneNode() {
    // Only nodes outside every scene (templates) end here undestroyed; their
    // components never woke, so they just leave the application's list.
    Application* app = Application::Current();
    // Others may still hold a component, so its back pointer is cleared rather than left pointing
    // at a freed node.
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (app) app->unregisterComponent(c.get());
        c->destroyed_ = true;
        c->node_ = nullptr;
    }
}

// A null or destroyed parent makes the node a root of the active scene. The parent or scene
// becomes an owner, so the node lives on if the caller drops the result.
std::shared_ptr<SceneNode> SceneNode::Create(std::string name, SceneNode* parent) {
    Application* app = Application::Current();
    if (!app) throw std::logic_error("SceneNode::Create: no host application is running");
    auto node = std::shared_ptr<SceneNode>(new SceneNode(std::move(name)));
    if (parent && !parent->destroyed_) {
        node->parent_ = parent;
        parent->children_.push_back(node);
    } else {
        node->scene_ = &app->ActiveScene();
        node->scene_->roots_.push_back(node);
    }
    return node;
}

// Without a live parent no list owns the node, and the returned pointer alone keeps it alive.
// Under a parent that belongs to a scene it is an ordinary node, not a template.
std::shared_ptr<SceneNode> SceneNode::CreateTemplate(std::string name, SceneNode* parent) {
    if (!Application::Current())
        throw std::logic_error("SceneNode::CreateTemplate: no host application is running");
    auto node = std::shared_ptr<SceneNode>(new SceneNode(std::move(name)));
    if (parent && !parent->destroyed_) {
        node->parent_ = parent;
        parent->children_.push_back(node);
    }
    return node;
}

bool SceneNode::IsTemplate() const {
    const SceneNode* n = this;
    while (n->parent_) n = n->parent_;
    // A template is a live tree whose root was never given a scene.
    return !n->destroyed_ && !n->scene_;
}

// Copies the subtree without linking it to a scene or parent. Destroyed components and children
// are skipped, and a component that fails to clone is logged and left out while the rest is still
// copied.
std::shared_ptr<SceneNode> SceneNode::cloneTree(const SceneNode& original) {
    auto copy = std::shared_ptr<SceneNode>(new SceneNode(original.name_));
    copy->tag_ = original.tag_;
    copy->activeSelf_ = original.activeSelf_;
    copy->layer_ = original.layer_;
    copy->localPosition_ = original.localPosition_;
    copy->localEuler_ = original.localEuler_;
    copy->localScale_ = original.localScale_;
    for (const auto& c : original.components_) {
        if (c->IsDestroyed()) continue;
        std::shared_ptr<Component> clone;
        try {
            clone = c->CloneComponent();
        } catch (const std::exception& e) {
            EngineLog::Error(fmt::format("Can't clone component {0}: {1}", c->ComponentTypeName(), e.what()));
        }
        // Reached for a null clone and after an exception, so a throwing component logs both an
        // error and this warning.
        if (!clone) {
            EngineLog::Warning(
                fmt::format("Component {0} of '{1}' was not cloned", c->ComponentTypeName(), original.name_));
            continue;
        }
        // Set before attach(), whose refresh() should already see the copied flag.
        clone->enabled_ = c->enabled_;
        // The copy is outside every scene for now: attaching does not wake anything yet.
        copy->attach(clone);
    }
    for (const auto& child : original.children_) {
        if (child->destroyed_) continue;
        auto childCopy = cloneTree(*child);
        childCopy->parent_ = copy.get();
        copy->children_.push_back(childCopy);
    }
    return copy;
}

// Returns null for a destroyed original. Only the top node gets the suffix: "Door" becomes
// "Door(Clone)" and its children keep their names.
std::shared_ptr<SceneNode> SceneNode::Instantiate(const SceneNode& original, SceneNode* parent) {
    Application* app = Application::Current();
    if (!app) throw std::logic_error("SceneNode::Instantiate: no host application is running");
    if (original.destroyed_) return nullptr;
    auto copy = cloneTree(original);
    copy->name_ = original.name_ + "(Clone)";
    if (parent && !parent->destroyed_) {
        copy->parent_ = parent;
        parent->children_.push_back(copy);
    } else {
        copy->scene_ = &app->ActiveScene();
        copy->scene_->roots_.push_back(copy);
    }
    // Runs only once the whole copy is in place, so components that wake here can already reach
    // their parent, siblings and children.
    copy->refreshSubtree();
    return copy;
}

// Needs the node and all its ancestors to be active and the root to sit in a loaded scene, so
// templates always read as inactive.
bool SceneNode::ActiveInHierarchy() const {
    if (destroyed_ || !activeSelf_) return false;
    if (parent_) return parent_->ActiveInHierarchy();
    return scene_ && scene_->loaded_;
}

void SceneNode::SetActive(bool active) {
    if (destroyed_ || activeSelf_ == active) return;
    activeSelf_ = active;
    refreshSubtree();
}

// Refreshing can run component code that changes this tree. The loops therefore walk copies of the
// lists, and `keep` holds the node alive until the end. A node's own components go before its
// children.
void SceneNode::refreshSubtree() {
    auto keep = shared_from_this();
    auto components = components_;
    for (const auto& c : components) c->refresh();
    auto children = children_;
    for (const auto& child : children) child->refreshSubtree();
}

void SceneNode::SetLayer(int layer) {
    // Layers run from 0 to 31; other values leave the current layer unchanged.
    if (layer >= 0 && layer < 32) layer_ = layer;
}

std::shared_ptr<SceneNode> SceneNode::GetChild(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

// Follows the path one level at a time, taking the first child of each name without backtracking.
// For "A/B" with two children named "A", only the first is searched for "B". Inactive children
// match too, and an empty path gives null.
std::shared_ptr<SceneNode> SceneNode::FindChild(std::string_view path) const {
    const SceneNode* at = this;
    std::shared_ptr<SceneNode> found;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        found = nullptr;
        for (const auto& c : at->children_) {
            if (c->name_ == part) {
                found = c;
                break;
            }
        }
        if (!found) return nullptr;
        at = found.get();
    }
    return found;
}

SceneNode* SceneNode::Root() {
    SceneNode* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

Scene* SceneNode::GetScene() const {
    const SceneNode* n = this;
    while (n->parent_) n = n->parent_;
    return n->destroyed_ ? nullptr : n->scene_;
}

// A node counts as its own ancestor here, which also makes SetParent refuse to put a node under
// itself.
bool SceneNode::isAncestorOf(const SceneNode* other) const {
    for (const SceneNode* n = other; n; n = n->parent_)
        if (n == this) return true;
    return false;
}

// Erasing the list entry may drop the last owner, so callers hold a shared pointer to the node
// across this call.
void SceneNode::detach() {
    auto remove = [this](std::vector<std::shared_ptr<SceneNode>>& list) {
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& n) { return n.get() == this; });
        if (it != list.end()) list.erase(it);
    };
    if (parent_)
        remove(parent_->children_);
    else if (scene_)
        remove(scene_->roots_);
    parent_ = nullptr;
    scene_ = nullptr;
}

void SceneNode::SetParent(SceneNode* parent, bool worldPositionStays) {
    if (destroyed_ || parent == parent_) return;
    if (parent && (parent->destroyed_ || isAncestorOf(parent))) {
        EngineLog::Error(fmt::format("Can't move '{0}' under '{1}': it would become its own ancestor", name_,
                                     parent->name_));
        return;
    }
    auto keep = shared_from_this();
    // World position and scene are read before detach(), which clears the links both are derived
    // from.
    const Vector3 world = Position();
    Scene* scene = GetScene();
    detach();
    if (parent) {
        parent_ = parent;
        parent->children_.push_back(keep);
    } else {
        // A node moved to the top level stays in its own scene; one taken out of a template goes
        // to the active scene.
        if (!scene) {
            Application* app = Application::Current();
            scene = app ? &app->ActiveScene() : nullptr;
        }
        scene_ = scene;
        if (scene_) scene_->roots_.push_back(keep);
    }
    // Only the position is restored. Local rotation and scale carry over as they are, so the world
    // rotation and scale can change with the new parent.
    if (worldPositionStays) SetPosition(world);
    refreshSubtree();
}

// A plain name is searched depth first through active nodes of the loaded scenes. With a slash,
// the first part must name a root and FindChild resolves the rest, so "A/B" does not find an "A"
// deeper down.
std::shared_ptr<SceneNode> SceneNode::Find(std::string_view name) {
    Application* app = Application::Current();
    if (!app || name.empty()) return nullptr;
    std::string_view first = name;
    std::string_view rest;
    if (auto slash = name.find('/'); slash != std::string_view::npos) {
        first = name.substr(0, slash);
        rest = name.substr(slash + 1);
    }
    std::shared_ptr<SceneNode> found;
    std::function<bool(const std::shared_ptr<SceneNode>&)> walk = [&](const std::shared_ptr<SceneNode>& n) {
        if (!n->ActiveInHierarchy()) return false;
        if (n->name_ == first) {
            auto target = rest.empty() ? n : n->FindChild(rest);
            // FindChild ignores activity, so the target is checked here; if it is inactive, the
            // search goes on.
            if (target && target->ActiveInHierarchy()) {
                found = target;
                return true;
            }
        }
        if (!rest.empty()) return false;  // a path starts at a root
        for (const auto& c : n->children_)
            if (walk(c)) return true;
        return false;
    };
    for (Scene* scene : app->LoadedScenes())
        for (const auto& root : scene->RootNodes())
            if (walk(root)) return found;
    return nullptr;
}

void SceneNode::MarkSurviveSceneChange() {
    if (destroyed_) return;
    Application* app = Application::Current();
    if (!app) return;
    // The scene is stored on the root alone, so the whole tree containing this node moves, not
    // just the node.
    SceneNode* root = Root();
    Scene* survivors = &app->SurvivorScene();
    if (root->scene_ == survivors) return;
    auto keep = root->shared_from_this();
    root->detach();
    root->scene_ = survivors;
    survivors->roots_.push_back(keep);
}

bool SceneNode::SurvivesSceneChange() const {
    Application* app = Application::Current();
    Scene* scene = GetScene();
    return app && scene && scene == app->survivorScene_.get();
}

// Scales are multiplied axis by axis up the tree, and rotation plays no part in the product.
Vector3 SceneNode::LossyScale() const {
    return parent_ ? Vector3::Scale(parent_->LossyScale(), localScale_) : localScale_;
}

// Only the z angles are summed; x and y Euler angles do not affect world transforms here.
float SceneNode::WorldRotationZ() const {
    return parent_ ? parent_->WorldRotationZ() + localEuler_.z : localEuler_.z;
}

// Scales, then rotates, then translates. With position (10,0), scale 2 and rotation 90, local
// (1,0) becomes (2,0), then (0,2), then (10,2).
Vector3 SceneNode::TransformPoint(const Vector3& local) const {
    return Position() + rotateZ(Vector3::Scale(LossyScale(), local), WorldRotationZ());
}

// Undoes TransformPoint in reverse order: (10,2) in that same setup becomes (0,2), then (2,0),
// then (1,0).
Vector3 SceneNode::InverseTransformPoint(const Vector3& world) const {
    Vector3 d = rotateZ(world - Position(), -WorldRotationZ());
    Vector3 s = LossyScale();
    return {safeDiv(d.x, s.x), safeDiv(d.y, s.y), safeDiv(d.z, s.z)};
}

// Calls up the tree through the parent's TransformPoint, so nothing is cached and the cost grows
// with depth.
Vector3 SceneNode::Position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void SceneNode::SetPosition(const Vector3& world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

// A component belongs to one node for life: null, destroyed or already attached ones are refused.
// The node link, list entry and registration come before refresh(), since waking code may rely on
// them.
bool SceneNode::attach(const std::shared_ptr<Component>& c) {
    if (!c || destroyed_ || c->node_ || c->destroyed_) return false;
    Application* app = Application::Current();
    if (!app) return false;
    c->node_ = this;
    components_.push_back(c);
    app->registerComponent(c.get());
    c->refresh();
    return true;
}

// An unknown type name or a throwing factory is logged and gives null. A refusal by attach() gives
// null without a message.
std::shared_ptr<Component> SceneNode::AddComponent(std::string_view typeName) {
    auto factory = ComponentRegistry::Find(typeName);
    if (!factory) {
        EngineLog::Error(
            fmt::format("Can't add component to '{0}': no component class named '{1}'", name_, typeName));
        return nullptr;
    }
    std::shared_ptr<Component> c;
    try {
        c = factory();
    } catch (const std::exception& e) {
        EngineLog::Error(fmt::format("Can't create component '{0}': {1}", typeName, e.what()));
        return nullptr;
    }
    if (!attach(c)) return nullptr;
    return c;
}

bool SceneNode::SendMessage(std::string_view method, const std::any& arg) {
    if (destroyed_) return false;
    auto keep = shared_from_this();
    auto components = components_;
    bool received = false;
    // The call stands left of ||, so later components still get the message after one has accepted
    // it.
    for (const auto& c : components) received = c->ReceiveMessage(method, arg) || received;
    return received;
}

// Tears down depth first: children, then components, then the node itself. `keep` is needed
// because detach() can release the last owner while members are still being cleared.
void SceneNode::destroyNow() {
    if (destroyed_) return;
    auto keep = shared_from_this();
    // Components see OnDisable while the node still reads as active, then the node goes.
    auto children = children_;
    // Walks a copy because each child erases itself from children_ as it detaches.
    for (const auto& child : children) child->destroyNow();
    auto components = components_;
    for (const auto& c : components) c->destroyNow();
    destroyed_ = true;
    detach();
    children_.clear();
    components_.clear();
}

// With an application running the node is only queued and stays usable until the queue is
// processed; without one it is destroyed at once.
void SceneNode::Destroy(const std::shared_ptr<SceneNode>& node) {
    if (!node || node->destroyed_) return;
    if (Application* app = Application::Current())
        app->queueDestroy(node);
    else
        node->destroyNow();
}

void SceneNode::DestroyImmediate(const std::shared_ptr<SceneNode>& node) {
    if (node) node->destroyNow();
}

}  // namespace Tech::Velmo::Host

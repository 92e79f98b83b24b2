/*
 * Keeps the scene tree, its cached world transforms and the lifetime of its nodes. Ownership runs
 * downward through shared pointers, from a scene's root list or a parent's child list, while
 * parent_ and scene_ are plain back pointers. Only a root carries scene_, so questions about the
 * scene climb to the root first. Placement setters end in invalidate(), which marks world matrices
 * stale, and the getters rebuild them on demand, ancestors first. SetActive, SetParent and
 * Instantiate finish with refreshSubtree(), so that components react once the tree has its new
 * shape.
 */
#include "host/scene/SceneNode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/scene/Scene.h"

namespace Tech::Velmo::Host {

namespace {
// Bumped by every placement change and sibling reorder (see TreeVersion).
std::uint64_t g_treeVersion = 1;
}  // namespace


SceneNode::SceneNode(std::string name) : name_(std::move(name)) {}

SceneNode::~SceneNode() {
    // Only nodes outside every scene (templates) end here undestroyed; their
    // components never woke, so they just leave the application's list.
    Application* app = Application::Current();
    // Other code may still hold a shared pointer to a component, so each one is marked destroyed
    // and loses its back pointer before this node's memory goes.
    for (const auto& c : components_) {
        if (c->destroyed_) continue;
        if (app) app->unregisterComponent(c.get());
        c->destroyed_ = true;
        c->node_ = nullptr;
    }
}

std::shared_ptr<SceneNode> SceneNode::Create(std::string name, SceneNode* parent) {
    Application* app = Application::Current();
    if (!app) throw std::logic_error("SceneNode::Create: no host application is running");
    // The constructor is private, so std::make_shared cannot reach it.
    auto node = std::shared_ptr<SceneNode>(new SceneNode(std::move(name)));
    // A destroyed parent counts as none: the new node then becomes the last root of the active
    // scene.
    if (parent && !parent->destroyed_) {
        node->parent_ = parent;
        parent->children_.push_back(node);
    } else {
        node->scene_ = &app->ActiveScene();
        node->scene_->roots_.push_back(node);
    }
    return node;
}

std::shared_ptr<SceneNode> SceneNode::CreateTemplate(std::string name, SceneNode* parent) {
    if (!Application::Current())
        throw std::logic_error("SceneNode::CreateTemplate: no host application is running");
    auto node = std::shared_ptr<SceneNode>(new SceneNode(std::move(name)));
    // Without a live parent both parent_ and scene_ stay null, and the returned pointer is the
    // node's only owner.
    if (parent && !parent->destroyed_) {
        node->parent_ = parent;
        parent->children_.push_back(node);
    }
    return node;
}

bool SceneNode::IsTemplate() const {
    const SceneNode* n = this;
    while (n->parent_) n = n->parent_;
    // detach() clears scene_ on destroyed nodes as well, so the flag is what tells them from
    // templates.
    return !n->destroyed_ && !n->scene_;
}

// Builds the copy with no scene and no parent at its top, so ActiveInHierarchy() is false
// throughout while components are attached. Children are copied by recursion and keep their names;
// Instantiate renames only the top node.
std::shared_ptr<SceneNode> SceneNode::cloneTree(const SceneNode& original) {
    auto copy = std::shared_ptr<SceneNode>(new SceneNode(original.name_));
    copy->tag_ = original.tag_;
    copy->activeSelf_ = original.activeSelf_;
    copy->layer_ = original.layer_;
    copy->localPosition_ = original.localPosition_;
    copy->localRotation_ = original.localRotation_;
    copy->localScale_ = original.localScale_;
    copy->eulerHint_ = original.eulerHint_;
    copy->eulerHintValid_ = original.eulerHintValid_;
    for (const auto& c : original.components_) {
        if (c->IsDestroyed()) continue;
        std::shared_ptr<Component> clone;
        try {
            clone = c->CloneComponent();
        } catch (const std::exception& e) {
            EngineLog::Error(fmt::format("Can't clone component {0}: {1}", c->ComponentTypeName(), e.what()));
        }
        // An exception above leaves `clone` null and ends up here too, so it logs both an error
        // and a warning. The rest of the tree is still copied.
        if (!clone) {
            EngineLog::Warning(
                fmt::format("Component {0} of '{1}' was not cloned", c->ComponentTypeName(), original.name_));
            continue;
        }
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

std::shared_ptr<SceneNode> SceneNode::Instantiate(const SceneNode& original, SceneNode* parent) {
    Application* app = Application::Current();
    if (!app) throw std::logic_error("SceneNode::Instantiate: no host application is running");
    if (original.destroyed_) return nullptr;
    // The whole tree is copied before the copy is linked anywhere. With a `parent` inside
    // `original`, linking first would make the recursion meet its own output.
    auto copy = cloneTree(original);
    copy->name_ = original.name_ + "(Clone)";
    if (parent && !parent->destroyed_) {
        copy->parent_ = parent;
        parent->children_.push_back(copy);
    } else {
        copy->scene_ = &app->ActiveScene();
        copy->scene_->roots_.push_back(copy);
    }
    copy->refreshSubtree();
    return copy;
}

// Climbs to the root, stopping at the first inactive node. The root decides the rest: a template's
// has no scene, so the answer there is false.
bool SceneNode::ActiveInHierarchy() const {
    if (destroyed_ || !activeSelf_) return false;
    if (parent_) return parent_->ActiveInHierarchy();
    return scene_ && scene_->loaded_;
}

void SceneNode::SetActive(bool active) {
    // Setting the same value again returns early, so components are not refreshed for nothing.
    if (destroyed_ || activeSelf_ == active) return;
    activeSelf_ = active;
    refreshSubtree();
}

// Has each component check its state again, this node's before its children's. Both lists are
// copied and the node is kept alive because a component's reaction may add, remove or destroy
// entries, which would invalidate iterators into the members.
void SceneNode::refreshSubtree() {
    auto keep = shared_from_this();
    auto components = components_;
    for (const auto& c : components) c->refresh();
    auto children = children_;
    for (const auto& child : children) child->refreshSubtree();
}

void SceneNode::SetLayer(int layer) {
    if (layer >= 0 && layer < 32) layer_ = layer;
}

std::shared_ptr<SceneNode> SceneNode::GetChild(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

// Takes one name per step, and the first child with that name wins. There is no going back: for
// "Panel/Button", if the first "Panel" has no "Button", a second "Panel" is not tried. An empty
// path gives null, and a trailing slash is ignored.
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

// Counts a node as its own ancestor, which is how SetParent also refuses to put a node under
// itself.
bool SceneNode::isAncestorOf(const SceneNode* other) const {
    for (const SceneNode* n = other; n; n = n->parent_)
        if (n == this) return true;
    return false;
}

// Unlinks the node from the list that owns it. That may drop the last shared pointer, so callers
// hold their own before calling.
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
    // World values and the scene must be read before detach(), which clears both links they are
    // computed from.
    const Vector3 worldPosition = Position();
    const Quaternion worldRotation = Rotation();
    const Vector3 worldScale = LossyScale();
    Scene* scene = GetScene();
    detach();
    if (parent) {
        parent_ = parent;
        parent->children_.push_back(keep);
    } else {
        // A node from a template's subtree has no scene to stay in, so becoming a root places it
        // in the active one.
        if (!scene) {
            Application* app = Application::Current();
            scene = app ? &app->ActiveScene() : nullptr;
        }
        scene_ = scene;
        if (scene_) scene_->roots_.push_back(keep);
    }
    // The local values now sit under another parent, so the cached matrices are wrong even when no
    // setter below runs.
    invalidate();
    if (worldPositionStays) {
        // Rotation first: the scale that reproduces the lossy scale depends on it.
        SetRotation(worldRotation);
        SetLossyScale(worldScale);
        SetPosition(worldPosition);
    }
    refreshSubtree();
}

// The list that holds this node, or null for a template's root and for a destroyed node; callers
// must check.
std::vector<std::shared_ptr<SceneNode>>* SceneNode::siblings() const {
    if (parent_) return &parent_->children_;
    return scene_ ? &scene_->roots_ : nullptr;
}

int SceneNode::GetSiblingIndex() const {
    auto* list = siblings();
    if (!list) return 0;
    for (std::size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == this) return static_cast<int>(i);
    return 0;
}

void SceneNode::SetSiblingIndex(int index) {
    auto* list = siblings();
    if (!list || list->empty()) return;
    auto it = std::find_if(list->begin(), list->end(), [this](const auto& n) { return n.get() == this; });
    if (it == list->end()) return;
    const auto from = static_cast<std::size_t>(it - list->begin());
    const auto to = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(list->size()) - 1));
    // Reordering leaves the matrices valid, so the version is raised here without invalidate().
    if (from != to) ++g_treeVersion;
    // Rotating only the span between the two places keeps the others in order: in [A, B, C, D],
    // moving 0 to 2 gives [B, C, A, D], and moving 3 to 1 gives [A, D, B, C].
    if (from < to)
        std::rotate(list->begin() + static_cast<std::ptrdiff_t>(from),
                    list->begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    list->begin() + static_cast<std::ptrdiff_t>(to) + 1);
    else if (to < from)
        std::rotate(list->begin() + static_cast<std::ptrdiff_t>(to),
                    list->begin() + static_cast<std::ptrdiff_t>(from),
                    list->begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

void SceneNode::SetAsLastSibling() {
    if (auto* list = siblings(); list && !list->empty()) SetSiblingIndex(static_cast<int>(list->size()) - 1);
}

// Searches depth-first through the loaded scenes. A plain name matches at any depth, but with
// "Root/Child" the first part must name a root and FindChild resolves the rest.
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
        // An inactive node hides its whole subtree, so nothing below it needs a visit.
        if (!n->ActiveInHierarchy()) return false;
        if (n->name_ == first) {
            // FindChild also returns inactive nodes, hence the second check on the target. When it
            // fails, the walk goes on to other nodes with the same name.
            auto target = rest.empty() ? n : n->FindChild(rest);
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
    SceneNode* root = Root();
    Scene* survivors = &app->SurvivorScene();
    if (root->scene_ == survivors) return;
    // The scene's root list may hold the only shared pointer, and detach() removes it.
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

std::uint64_t SceneNode::TreeVersion() {
    return g_treeVersion;
}

// The version goes up before the early return: a cache may have measured since the node turned
// stale, and must still notice this change. Each visited node adds one, so moving a clean node
// with two leaf children adds 3; compare versions for equality, not by distance.
void SceneNode::invalidate() {
    ++g_treeVersion;
    if (worldDirty_) return;
    worldDirty_ = true;
    inverseDirty_ = true;
    for (const auto& child : children_) child->invalidate();
}

const Matrix4x4& SceneNode::LocalToWorldMatrix() const {
    if (worldDirty_) {
        const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
        if (parent_) {
            // This call also refreshes the parent's worldRotation_, so it must come before the
            // next line reads it. It leaves the ancestors clean too, which is why a stale node
            // cannot have a clean descendant and invalidate() may stop early.
            localToWorld_ = parent_->LocalToWorldMatrix() * local;
            worldRotation_ = parent_->worldRotation_ * localRotation_;
        } else {
            localToWorld_ = local;
            worldRotation_ = localRotation_;
        }
        worldDirty_ = false;
    }
    return localToWorld_;
}

const Matrix4x4& SceneNode::WorldToLocalMatrix() const {
    // Has its own flag so that the inverse is computed only when someone asks for it. A stale
    // world matrix implies a stale inverse, because invalidate() sets both.
    if (inverseDirty_) {
        worldToLocal_ = LocalToWorldMatrix().Inverse();
        inverseDirty_ = false;
    }
    return worldToLocal_;
}

void SceneNode::SetLocalPosition(const Vector3& p) {
    localPosition_ = p;
    invalidate();
}

void SceneNode::setLocalRotation(const Quaternion& q) {
    localRotation_ = q;
    invalidate();
}

void SceneNode::SetLocalRotation(const Quaternion& q) {
    const Quaternion n = q.Normalized();
    // Writing back the same rotation keeps the remembered angles; a different one makes them
    // wrong.
    if (n != localRotation_) eulerHintValid_ = false;
    setLocalRotation(n);
}

Vector3 SceneNode::LocalEulerAngles() const {
    return eulerHintValid_ ? eulerHint_ : localRotation_.EulerAngles();
}

// Uses the private setter because SetLocalRotation would drop the hint just stored. After setting
// 370 degrees, LocalEulerAngles() reads 370 and not 10.
void SceneNode::SetLocalEulerAngles(const Vector3& degrees) {
    eulerHint_ = degrees;
    eulerHintValid_ = true;
    setLocalRotation(Quaternion::Euler(degrees));
}

void SceneNode::SetLocalScale(const Vector3& s) {
    localScale_ = s;
    invalidate();
}

Vector3 SceneNode::Position() const {
    return LocalToWorldMatrix().GetColumn3(3);
}

void SceneNode::SetPosition(const Vector3& world) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(world) : world);
}

Quaternion SceneNode::Rotation() const {
    // Called for its side effect: it brings worldRotation_ up to date.
    LocalToWorldMatrix();
    return worldRotation_;
}

// World rotation is parent * local, so the parent's inverse goes on the left: under a parent
// turned 90 degrees about y, a world turn of 120 degrees about y is stored as 30.
void SceneNode::SetRotation(const Quaternion& world) {
    SetLocalRotation(parent_ ? parent_->Rotation().Inverse() * world : world);
}

// A dot product keeps the sign that a column's length would lose: an unrotated root with x scale
// -2 has the column (-2, 0, 0) and reads -2, not 2. The matrix must be fetched first, since that
// also refreshes worldRotation_.
Vector3 SceneNode::LossyScale() const {
    // The world matrix's columns measured along the node's own world axes.
    const Matrix4x4& m = LocalToWorldMatrix();
    const Quaternion& r = worldRotation_;
    return {Vector3::Dot(m.GetColumn3(0), r * Vector3{1, 0, 0}),
            Vector3::Dot(m.GetColumn3(1), r * Vector3{0, 1, 0}),
            Vector3::Dot(m.GetColumn3(2), r * Vector3{0, 0, 1})};
}

void SceneNode::SetLossyScale(const Vector3& world) {
    if (!parent_) {
        SetLocalScale(world);
        return;
    }
    // LossyScale is linear in each local scale axis: axis i reads s_i * k_i.
    const Matrix4x4& pm = parent_->LocalToWorldMatrix();
    const Quaternion r = Rotation();
    auto axis = [&](const Vector3& e, float want) {
        // k is what the axis would read with a local scale of 1. Under an unrotated parent with
        // scale 2, k is 2, so a wanted 6 is stored as 3. It depends on the node's current
        // rotation, so set the rotation before the scale.
        const float k = Vector3::Dot(pm.MultiplyVector(localRotation_ * e), r * e);
        return k != 0 ? want / k : 0.0f;
    };
    SetLocalScale({axis({1, 0, 0}, world.x), axis({0, 1, 0}, world.y), axis({0, 0, 1}, world.z)});
}

void SceneNode::LookAt(const Vector3& target, const Vector3& worldUp) {
    const Vector3 d = target - Position();
    // A target at the node's own position gives no direction to face, so the rotation stays as it
    // is.
    if (d.SqrMagnitude() == 0) return;
    SetRotation(Quaternion::LookRotation(d, worldUp));
}

bool SceneNode::attach(const std::shared_ptr<Component>& c) {
    // A component belongs to one node for good: one that has a node, or was destroyed, is refused.
    if (!c || destroyed_ || c->node_ || c->destroyed_) return false;
    Application* app = Application::Current();
    if (!app) return false;
    c->node_ = this;
    components_.push_back(c);
    app->registerComponent(c.get());
    // Comes last so that the component already has its node and is listed and registered when it
    // reacts.
    c->refresh();
    return true;
}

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
    // Also ends here when the factory returned null.
    if (!attach(c)) return nullptr;
    return c;
}

bool SceneNode::SendMessage(std::string_view method, const std::any& arg) {
    if (destroyed_) return false;
    auto keep = shared_from_this();
    auto components = components_;
    bool received = false;
    // The call stands left of || so that every component in the copied list gets the message, even
    // after one has received it.
    for (const auto& c : components) received = c->ReceiveMessage(method, arg) || received;
    return received;
}

// Goes bottom-up: children first, then this node's components, then the node itself. The loops run
// over copies because each child's detach() erases it from children_. A second call does nothing.
void SceneNode::destroyNow() {
    if (destroyed_) return;
    auto keep = shared_from_this();
    // Components see OnDisable while the node still reads as active, then the node goes.
    auto children = children_;
    for (const auto& child : children) child->destroyNow();
    auto components = components_;
    for (const auto& c : components) c->destroyNow();
    destroyed_ = true;
    // Only after this are the lists cleared, so a pointer kept elsewhere sees a destroyed node
    // with no parent, scene, children or components.
    detach();
    children_.clear();
    components_.clear();
}

// Without an application there is no queue to wait in, so the node goes at once.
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

#pragma once
// A scene node: the host engine's object in the scene tree. It has a name, an
// active flag, a layer, a parent and ordered children, a local transform and
// components. Nodes are shared: code may keep a std::shared_ptr to a node
// after it was destroyed and see IsDestroyed().
//
// Transforms: positions and scales are full 3D; of the rotation only the
// angle about z (degrees) takes part in world positions, which is what a 2D
// game and its UI need.

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/Component.h"
#include "host/Vector3.h"

namespace Tech::Velmo::Host {

class Scene;
class Application;

class SceneNode : public std::enable_shared_from_this<SceneNode> {
public:
    // A new root node in the active scene (or a child of `parent`) of the
    // current application. Throws std::logic_error when no application runs.
    static std::shared_ptr<SceneNode> Create(std::string name = "New Node", SceneNode* parent = nullptr);

    // A template: a node outside every scene. It is never active in the
    // hierarchy, so its components stay asleep; Instantiate makes live copies.
    static std::shared_ptr<SceneNode> CreateTemplate(std::string name, SceneNode* parent = nullptr);
    // A copy of `original` and its subtree (names, flags, transforms and
    // components via Component::CloneComponent), as a root of the active scene
    // or a child of `parent`. The copy's root is named original + "(Clone)".
    // The components wake (Awake, OnEnable) once the whole copy is in place.
    static std::shared_ptr<SceneNode> Instantiate(const SceneNode& original, SceneNode* parent = nullptr);
    // A template has no scene: it is never active.
    bool IsTemplate() const;

    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;
    ~SceneNode();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    bool ActiveSelf() const { return activeSelf_; }
    // Active itself, every ancestor active, in a loaded scene and not destroyed.
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    int Layer() const { return layer_; }
    // 0-31; other values are ignored.
    void SetLayer(int layer);

    bool IsDestroyed() const { return destroyed_; }

    // Tree.
    SceneNode* Parent() const { return parent_; }
    // Moves the node under `parent` (nullptr: to the root of its scene), keeping
    // its world position when `worldPositionStays`. A parent inside the node's
    // own subtree is refused.
    void SetParent(SceneNode* parent, bool worldPositionStays = true);
    const std::vector<std::shared_ptr<SceneNode>>& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    std::shared_ptr<SceneNode> GetChild(std::size_t index) const;
    // A descendant by path ("Panel/Button"), inactive ones included; null when none.
    std::shared_ptr<SceneNode> FindChild(std::string_view path) const;
    SceneNode* Root();
    // The scene that holds the node's root; null once destroyed.
    Scene* GetScene() const;

    // The first active node with this name (or path "Root/Child") in the loaded scenes.
    static std::shared_ptr<SceneNode> Find(std::string_view name);

    // Surviving scene changes: moves the node's root into the scene that
    // loading a new scene leaves alone.
    void MarkSurviveSceneChange();
    bool SurvivesSceneChange() const;

    // Transform.
    const Vector3& LocalPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
    const Vector3& LocalEulerAngles() const { return localEuler_; }
    void SetLocalEulerAngles(const Vector3& e) { localEuler_ = e; }
    const Vector3& LocalScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s) { localScale_ = s; }
    Vector3 Position() const;
    void SetPosition(const Vector3& world);
    Vector3 LossyScale() const;
    float WorldRotationZ() const;
    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;

    // Components.
    template <class T, class... Args>
    requires std::is_base_of_v<Component, T> std::shared_ptr<T> AddComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        attach(c);
        return c;
    }
    // By registered class name; null (and an engine-log error) when unknown.
    std::shared_ptr<Component> AddComponent(std::string_view typeName);
    // Attaches a component made elsewhere; false when the node is destroyed or
    // the component is already attached somewhere.
    bool AttachComponent(const std::shared_ptr<Component>& component) { return attach(component); }

    template <class T>
    std::shared_ptr<T> GetComponent() const {
        for (const auto& c : components_)
            if (!c->IsDestroyed())
                if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<std::shared_ptr<T>> GetComponents() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& c : components_)
            if (!c->IsDestroyed())
                if (auto t = std::dynamic_pointer_cast<T>(c)) out.push_back(std::move(t));
        return out;
    }
    // This node first, then its descendants depth-first.
    template <class T>
    std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return nullptr;
        if (auto t = GetComponent<T>()) return t;
        for (const auto& child : children_)
            if (auto t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    // This node first, then its ancestors.
    template <class T>
    std::shared_ptr<T> GetComponentInParent() const {
        for (const SceneNode* n = this; n; n = n->parent_)
            if (auto t = n->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::shared_ptr<Component>>& Components() const { return components_; }

    // Calls the handler `method` declared by each of the node's components.
    // True when at least one received it.
    bool SendMessage(std::string_view method, const std::any& arg = {});

    // Destroys the node, its children and their components at the end of the frame.
    static void Destroy(const std::shared_ptr<SceneNode>& node);
    static void DestroyImmediate(const std::shared_ptr<SceneNode>& node);

private:
    friend class Application;
    friend class Component;
    explicit SceneNode(std::string name);

    bool attach(const std::shared_ptr<Component>& c);
    void refreshSubtree();
    void destroyNow();
    void detach();
    bool isAncestorOf(const SceneNode* other) const;
    static std::shared_ptr<SceneNode> cloneTree(const SceneNode& original);

    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool destroyed_ = false;
    int layer_ = 0;
    SceneNode* parent_ = nullptr;
    Scene* scene_ = nullptr;  // roots only
    std::vector<std::shared_ptr<SceneNode>> children_;
    std::vector<std::shared_ptr<Component>> components_;
    Vector3 localPosition_;
    Vector3 localEuler_;
    Vector3 localScale_ = Vector3::one();
};

}  // namespace Tech::Velmo::Host

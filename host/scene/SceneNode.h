#pragma once
// A scene node: the host engine's object in the scene tree. It has a name, an
// active flag, a layer, a parent and ordered children, a local transform and
// components. Nodes are shared: code may keep a std::shared_ptr to a node
// after it was destroyed and see IsDestroyed().
//
// Transforms are full 3D: a local position, a local rotation (a quaternion,
// with Euler degrees in and out) and a local scale, composed through every
// ancestor. World matrices are cached per node and recomputed only after
// the node or one of its ancestors changed.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Matrix4x4.h"
#include "host/core/Quaternion.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class Scene;
class Application;

class VELMO_HOST_API SceneNode : public std::enable_shared_from_this<SceneNode> {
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
    // Moves the node under `parent` (nullptr: to the root of its scene) as its
    // last child. When `worldPositionStays` the world position, rotation and
    // (lossy) scale are kept; otherwise the local values are. A parent inside
    // the node's own subtree is refused.
    void SetParent(SceneNode* parent, bool worldPositionStays = true);
    // The node's place among its parent's children (or its scene's roots).
    int GetSiblingIndex() const;
    // Moves the node to `index` among its siblings, clamped to the list.
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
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

    // Local transform, relative to the parent.
    const Vector3& LocalPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p);
    const Quaternion& LocalRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q);
    // Degrees about z, then x, then y. Reads back the angles last set as long
    // as nothing else changed the rotation; otherwise each is in [0, 360).
    Vector3 LocalEulerAngles() const;
    void SetLocalEulerAngles(const Vector3& degrees);
    const Vector3& LocalScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s);

    // World transform.
    Vector3 Position() const;
    void SetPosition(const Vector3& world);
    Quaternion Rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(const Vector3& degrees) { SetRotation(Quaternion::Euler(degrees)); }
    // The world scale along the node's own axes. Exact without rotations or
    // with uniform scales; under rotated, non-uniformly scaled parents the
    // world matrix holds a shear that no scale describes, hence "lossy".
    Vector3 LossyScale() const;
    // Sets the local scale so that LossyScale() reads `world` (an axis whose
    // parent scale is 0 gets 0).
    void SetLossyScale(const Vector3& world);
    // The node's axes in the world: local +x, +y and +z.
    Vector3 Right() const { return Rotation() * Vector3{1, 0, 0}; }
    Vector3 Up() const { return Rotation() * Vector3{0, 1, 0}; }
    Vector3 Forward() const { return Rotation() * Vector3{0, 0, 1}; }
    // Turns the node so that Forward() points at `target` and Up() leans to `worldUp`.
    void LookAt(const Vector3& target, const Vector3& worldUp = {0, 1, 0});

    // Local space to world space and back (cached; the inverse is zero when a scale is 0).
    const Matrix4x4& LocalToWorldMatrix() const;
    const Matrix4x4& WorldToLocalMatrix() const;
    // Points: scale, rotation and position. Directions: rotation only.
    // Vectors: scale and rotation.
    Vector3 TransformPoint(const Vector3& local) const {
        return LocalToWorldMatrix().MultiplyPoint3x4(local);
    }
    Vector3 InverseTransformPoint(const Vector3& world) const {
        return WorldToLocalMatrix().MultiplyPoint3x4(world);
    }
    Vector3 TransformDirection(const Vector3& local) const { return Rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const { return Rotation().Inverse() * world; }
    Vector3 TransformVector(const Vector3& local) const { return LocalToWorldMatrix().MultiplyVector(local); }
    Vector3 InverseTransformVector(const Vector3& world) const {
        return WorldToLocalMatrix().MultiplyVector(world);
    }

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

    // Goes up whenever a node's placement or its order among its siblings
    // changes, so caches of world layouts know when to measure again.
    static std::uint64_t TreeVersion();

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
    std::vector<std::shared_ptr<SceneNode>>* siblings() const;
    // Marks this node's and its descendants' world matrices stale. A stale
    // node's descendants are all stale already, so the walk stops there.
    void invalidate();
    void setLocalRotation(const Quaternion& q);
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
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    // The Euler angles last set, returned while they still describe the rotation.
    Vector3 eulerHint_;
    bool eulerHintValid_ = true;
    mutable bool worldDirty_ = true;
    mutable bool inverseDirty_ = true;
    mutable Matrix4x4 localToWorld_;
    mutable Matrix4x4 worldToLocal_;
    mutable Quaternion worldRotation_;
};

}  // namespace Tech::Velmo::Host

#pragma once
// StageExtension: short operations on scene nodes for game code. Every
// operation takes the node first (`self`); the position operations expect a
// node, the others accept null and do nothing (or answer null / false).
//
//   StageExtension::PosY(hero, 2);                    // world y, x and z kept
//   auto hp = StageExtension::GetOrNewChild(hero, "hp_bar");
//   auto eye = StageExtension::FindRecursive(hero, "eye");

#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/AsyncOperation.h"
#include "host/core/Component.h"
#include "host/scene/SceneNode.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Threads/AsyncOperationAwaiter.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API StageExtension {
public:
    StageExtension() = delete;
    using Node = Host::SceneNode;
    using NodePtr = std::shared_ptr<Host::SceneNode>;

    // World position, whole or one coordinate; setters keep the others.
    static Host::Vector3 Pos(const Node* self) { return self->Position(); }
    static void Pos(Node* self, const Host::Vector3& v) { self->SetPosition(v); }
    static float PosX(const Node* self) { return self->Position().x; }
    static float PosY(const Node* self) { return self->Position().y; }
    static float PosZ(const Node* self) { return self->Position().z; }
    static void PosX(Node* self, float v);
    static void PosY(Node* self, float v);
    static void PosZ(Node* self, float v);
    // Despite its name (kept from the original API), writes the whole world position.
    static void PosX(Node* self, const Host::Vector3& v) { self->SetPosition(v); }
    static Host::Vector2 PosXY(const Node* self);
    // Keeps the world z.
    static void PosXY(Node* self, const Host::Vector2& pos);

    // Local position, the same way.
    static Host::Vector3 LocalPos(const Node* self) { return self->LocalPosition(); }
    static void LocalPos(Node* self, const Host::Vector3& v) { self->SetLocalPosition(v); }
    static float LocalPosX(const Node* self) { return self->LocalPosition().x; }
    static float LocalPosY(const Node* self) { return self->LocalPosition().y; }
    static float LocalPosZ(const Node* self) { return self->LocalPosition().z; }
    static void LocalPosX(Node* self, float v);
    static void LocalPosY(Node* self, float v);
    static void LocalPosZ(Node* self, float v);
    static Host::Vector2 LocalPosXY(const Node* self);
    // Keeps the local z.
    static void LocalPosXY(Node* self, const Host::Vector2& pos);

    // "Root.Panel.Button": the names from the root down to the node.
    static std::string FullName(const Node* self);
    // A child by name (or "a/b" path), inactive ones included; null when none.
    static NodePtr Find(const Node* self, std::string_view name);
    static NodePtr GetChild(const Node* self, std::string_view name) { return Find(self, name); }
    static bool HasChild(const Node* self, std::string_view name) { return Find(self, name) != nullptr; }
    // The first descendant (depth first, each child's subtree before the next
    // child; the node itself is not tested) with this name, or null.
    static NodePtr FindRecursive(const Node* self, std::string_view exactName);
    // The same with a predicate on the descendant.
    template <class Selector>
    requires std::predicate<Selector&, const Node&>
    static NodePtr FindRecursive(const Node* self, Selector&& selector) {
        if (!self) return nullptr;
        return findRecursive(*self, selector);
    }
    // Whether `self` is an ancestor of `go` at any depth (false for go == self).
    static bool IsChild(const Node* self, const Node* go);

    // The child named `name`, or a new empty one (local position 0, scale 1).
    static NodePtr GetOrNewChild(Node* self, std::string_view name);
    // Makes `childGO` a child of `self`, keeping its world placement; with
    // index >= 0 it then moves to that place among its siblings.
    static void AddChild(Node* self, Node* childGO, int index = -1);
    // Detaches and destroys `go` when it lies below `self`.
    static void RemoveChild(Node* self, Node* go);
    static void RemoveChild(Node* self, std::string_view name);
    // Destroys every active descendant whose name starts with `prefix`.
    static void RemoveChildWithPrefix(Node* self, std::string_view prefix);

    // The layer of the node and all descendants, inactive ones included.
    static void SetMaskLayer(Node* self, int maskLayer);
    // By layer name; an unknown name changes nothing (logged).
    static void SetMaskLayer(Node* self, std::string_view maskLayerName);
    // Sets dstMaskLayer on the node and on each active descendant whose layer
    // is srcMaskLayer (every layer when srcMaskLayer < 0).
    static void ChangeMaskLayer(Node* self, int srcMaskLayer, int dstMaskLayer);
    // By names; an empty fromLayer means every layer. An unknown name changes
    // nothing (logged) rather than matching every layer.
    static void ChangeMaskLayer(Node* self, std::string_view fromLayer, std::string_view toLayer);
    // Whether the main camera's culling mask has the node's layer.
    static bool IsVisibleInMainCamera(const Node* go);

    // The node's component of class T, or a new one.
    template <class T>
    requires std::derived_from<T, Host::Component>
    static std::shared_ptr<T> GetOrNewComponent(Node* self) {
        if (!self) return nullptr;
        if (auto c = self->GetComponent<T>()) return c;
        return self->AddComponent<T>();
    }
    // By registered class name (full or simple).
    static std::shared_ptr<Host::Component> GetOrNewComponent(Node* self, std::string_view typeName);
    template <class T>
    requires std::derived_from<T, Host::Component>
    static std::shared_ptr<T> Com(Node* self) { return GetOrNewComponent<T>(self); }
    template <class T>
    requires std::derived_from<T, Host::Component>
    static bool HasComponent(const Node* self) { return self && self->GetComponent<T>() != nullptr; }

    // Waits for an engine operation: `co_await StageExtension::GetAwaiter(op);`.
    static Threads::AsyncOperationAwaiter GetAwaiter(std::shared_ptr<Host::AsyncOperation> op) {
        return Threads::AsyncOperationAwaiter(std::move(op));
    }

private:
    template <class Selector>
    static NodePtr findRecursive(const Node& n, Selector& selector) {
        for (const auto& child : n.Children()) {
            if (selector(static_cast<const Node&>(*child))) return child;
            if (auto found = findRecursive(*child, selector)) return found;
        }
        return nullptr;
    }
};

}  // namespace Tech::Velmo::Stage

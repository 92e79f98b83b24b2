/*
 * Static helpers that read or change a scene node in place. They hold no state of their own, so
 * each call works on what the node reports at that moment. Position helpers dereference the node
 * at once and need a real one, while the others return early on null. Tree work rests on upward
 * walks along parents and depth-first walks over children, and the by-name layer overloads resolve
 * names first and then hand over to the numeric ones.
 */
#include "velmo_stage/StageExtension.h"

#include <vector>

#include "host/render/Camera.h"
#include "host/core/ComponentRegistry.h"
#include "host/scene/Layers.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage {

using Host::Vector2;
using Host::Vector3;
using ::Tech::Velmo::Logger::Log;

// Reads the whole position, replaces one coordinate and writes it back: a node at (1, 2, 3) given
// 9 ends at (9, 2, 3).
void StageExtension::PosX(Node* self, float v) {
    Vector3 p = self->Position();
    p.x = v;
    self->SetPosition(p);
}

void StageExtension::PosY(Node* self, float v) {
    Vector3 p = self->Position();
    p.y = v;
    self->SetPosition(p);
}

void StageExtension::PosZ(Node* self, float v) {
    Vector3 p = self->Position();
    p.z = v;
    self->SetPosition(p);
}

Vector2 StageExtension::PosXY(const Node* self) {
    const Vector3 p = self->Position();
    return {p.x, p.y};
}

void StageExtension::PosXY(Node* self, const Vector2& pos) {
    self->SetPosition({pos.x, pos.y, self->Position().z});
}

// Same read, replace and write as the world setters, but on the position relative to the parent.
void StageExtension::LocalPosX(Node* self, float v) {
    Vector3 p = self->LocalPosition();
    p.x = v;
    self->SetLocalPosition(p);
}

void StageExtension::LocalPosY(Node* self, float v) {
    Vector3 p = self->LocalPosition();
    p.y = v;
    self->SetLocalPosition(p);
}

void StageExtension::LocalPosZ(Node* self, float v) {
    Vector3 p = self->LocalPosition();
    p.z = v;
    self->SetLocalPosition(p);
}

Vector2 StageExtension::LocalPosXY(const Node* self) {
    const Vector3& p = self->LocalPosition();
    return {p.x, p.y};
}

void StageExtension::LocalPosXY(Node* self, const Vector2& pos) {
    self->SetLocalPosition({pos.x, pos.y, self->LocalPosition().z});
}

std::string StageExtension::FullName(const Node* self) {
    if (!self) return {};
    std::vector<const Node*> chain;
    // Collects from the node up to the root, so the names are joined in reverse afterwards.
    for (const Node* n = self; n; n = n->Parent()) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The dot depends on text already written, so a root with an empty name leaves no leading
        // dot.
        if (!out.empty()) out += '.';
        out += (*it)->Name();
    }
    return out;
}

StageExtension::NodePtr StageExtension::Find(const Node* self, std::string_view name) {
    return self ? self->FindChild(name) : nullptr;
}

namespace {
// Depth first: a match deep under the first child wins over a match that is itself the second
// child.
StageExtension::NodePtr findByName(const Host::SceneNode& n, std::string_view name) {
    for (const auto& child : n.Children()) {
        if (child->Name() == name) return child;
        if (!child->Children().empty())
            if (auto found = findByName(*child, name)) return found;
    }
    return nullptr;
}
}  // namespace

StageExtension::NodePtr StageExtension::FindRecursive(const Node* self, std::string_view exactName) {
    return self ? findByName(*self, exactName) : nullptr;
}

bool StageExtension::IsChild(const Node* self, const Node* go) {
    if (!self || !go) return false;
    // Starting at the parent makes a node not count as its own child.
    for (const Node* n = go->Parent(); n; n = n->Parent())
        if (n == self) return true;
    return false;
}

StageExtension::NodePtr StageExtension::GetOrNewChild(Node* self, std::string_view name) {
    if (!self) return nullptr;
    if (auto found = Find(self, name)) return found;
    return Node::Create(std::string(name), self);
}

void StageExtension::AddChild(Node* self, Node* childGO, int index) {
    if (!self || !childGO) return;
    childGO->SetParent(self);
    // The parent is checked again so that the index is not applied among another parent's children
    // if the move did not take effect.
    if (index >= 0 && childGO->Parent() == self) childGO->SetSiblingIndex(index);
}

void StageExtension::RemoveChild(Node* self, Node* go) {
    if (!IsChild(self, go)) return;
    // Holds a reference across the detach, so the node is still alive when Destroy receives it.
    auto keep = go->shared_from_this();
    go->SetParent(nullptr);
    Node::Destroy(keep);
}

void StageExtension::RemoveChild(Node* self, std::string_view name) {
    if (auto found = Find(self, name)) RemoveChild(self, found.get());
}

namespace {
// Active descendants, depth first; an inactive node hides its subtree.
template <class F>
void forActiveDescendants(const Host::SceneNode& n, F&& f) {
    for (const auto& child : n.Children()) {
        // Skips the node together with everything below it.
        if (!child->ActiveInHierarchy()) continue;
        f(child);
        forActiveDescendants(*child, f);
    }
}
template <class F>
void forAllDescendants(const Host::SceneNode& n, F&& f) {
    for (const auto& child : n.Children()) {
        f(child);
        forAllDescendants(*child, f);
    }
}
}  // namespace

void StageExtension::RemoveChildWithPrefix(Node* self, std::string_view prefix) {
    if (!self) return;
    // Matches are gathered before anything is destroyed, so the tree is not changed during the
    // walk. A match below another match is listed too, and the list keeps both alive until its
    // end.
    std::vector<NodePtr> doomed;
    forActiveDescendants(*self, [&](const NodePtr& n) {
        if (n->Name().starts_with(prefix)) doomed.push_back(n);
    });
    for (const auto& n : doomed) Node::Destroy(n);
}

void StageExtension::SetMaskLayer(Node* self, int maskLayer) {
    if (!self) return;
    self->SetLayer(maskLayer);
    forAllDescendants(*self, [&](const NodePtr& n) { n->SetLayer(maskLayer); });
}

void StageExtension::SetMaskLayer(Node* self, std::string_view maskLayerName) {
    if (!self) return;
    const int layer = Host::Layers::NameToLayer(maskLayerName);
    if (layer < 0) {
        Log::Warn("SetMaskLayer: no layer named {0}", maskLayerName);
        return;
    }
    SetMaskLayer(self, layer);
}

void StageExtension::ChangeMaskLayer(Node* self, int srcMaskLayer, int dstMaskLayer) {
    if (!self) return;
    // The node itself takes the new layer whatever its old one was; the source filter applies to
    // descendants only.
    self->SetLayer(dstMaskLayer);
    forActiveDescendants(*self, [&](const NodePtr& n) {
        if (srcMaskLayer < 0 || n->Layer() == srcMaskLayer) n->SetLayer(dstMaskLayer);
    });
}

void StageExtension::ChangeMaskLayer(Node* self, std::string_view fromLayer, std::string_view toLayer) {
    if (!self) return;
    // -1 means every layer to the numeric overload, so a failed lookup, also negative, must be
    // stopped below before it is passed on.
    const int src = fromLayer.empty() ? -1 : Host::Layers::NameToLayer(fromLayer);
    const int dst = Host::Layers::NameToLayer(toLayer);
    if ((!fromLayer.empty() && src < 0) || dst < 0) {
        Log::Warn("ChangeMaskLayer: no layer named {0}", src < 0 && !fromLayer.empty() ? fromLayer : toLayer);
        return;
    }
    ChangeMaskLayer(self, src, dst);
}

bool StageExtension::IsVisibleInMainCamera(const Node* go) {
    if (!go) return false;
    auto camera = Host::Camera::Main();
    if (!camera) return false;
    // Wraps the layer into 0..31 to keep the shift valid; the added 32 handles negative
    // remainders. Layer 33 becomes 1, and -1 becomes 31.
    const int layer = ((go->Layer() % 32) + 32) % 32;
    return (static_cast<unsigned>(camera->CullingMask()) >> layer & 1u) != 0;
}

std::shared_ptr<Host::Component> StageExtension::GetOrNewComponent(Node* self, std::string_view typeName) {
    if (!self) return nullptr;
    for (const auto& c : self->Components()) {
        if (c->IsDestroyed()) continue;
        const std::string full = c->ComponentTypeName();
        const auto dot = full.rfind('.');
        // The part after the last dot, so "A.B.Widget" also answers to "Widget"; without a dot
        // both forms are equal. The view points into full, which lives for this pass of the loop.
        const std::string_view simple =
            dot == std::string::npos ? std::string_view(full) : std::string_view(full).substr(dot + 1);
        if (full == typeName || simple == typeName) return c;
    }
    return self->AddComponent(typeName);
}

}  // namespace Tech::Velmo::Stage

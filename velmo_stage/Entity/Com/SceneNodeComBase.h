#pragma once
// SceneNodeComBase: a scene node (`GO`, may be null) with position and child
// shortcuts that forward to StageExtension. The position shortcuts expect a
// node; the child shortcuts answer null / false without one.

#include <memory>
#include <string_view>

#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/StageExtension.h"

namespace Tech::Velmo::Stage::Entity::Com {

class VELMO_STAGE_API SceneNodeComBase {
public:
    virtual ~SceneNodeComBase() = default;

    const std::shared_ptr<Host::SceneNode>& GO() const { return go_; }
    void GO(std::shared_ptr<Host::SceneNode> go) { go_ = std::move(go); }
    // The node's placement: the host keeps a node's transform on the node itself.
    Host::SceneNode* Transform() const { return go_.get(); }
    // The node's user-interface rectangle placement; null without a node or
    // when the node has none.
    std::shared_ptr<Host::RectTransform> RectTransform() const {
        return go_ ? go_->GetComponent<Host::RectTransform>() : nullptr;
    }

    Host::Vector3 Pos() const { return StageExtension::Pos(go_.get()); }
    void Pos(const Host::Vector3& v) { StageExtension::Pos(go_.get(), v); }
    float PosX() const { return StageExtension::PosX(go_.get()); }
    void PosX(float v) { StageExtension::PosX(go_.get(), v); }
    float PosY() const { return StageExtension::PosY(go_.get()); }
    void PosY(float v) { StageExtension::PosY(go_.get(), v); }
    float PosZ() const { return StageExtension::PosZ(go_.get()); }
    void PosZ(float v) { StageExtension::PosZ(go_.get(), v); }
    Host::Vector2 PosXY() const { return StageExtension::PosXY(go_.get()); }
    void PosXY(const Host::Vector2& v) { StageExtension::PosXY(go_.get(), v); }
    Host::Vector3 LocalPos() const { return StageExtension::LocalPos(go_.get()); }
    void LocalPos(const Host::Vector3& v) { StageExtension::LocalPos(go_.get(), v); }
    float LocalPosX() const { return StageExtension::LocalPosX(go_.get()); }
    void LocalPosX(float v) { StageExtension::LocalPosX(go_.get(), v); }
    float LocalPosY() const { return StageExtension::LocalPosY(go_.get()); }
    void LocalPosY(float v) { StageExtension::LocalPosY(go_.get(), v); }
    float LocalPosZ() const { return StageExtension::LocalPosZ(go_.get()); }
    void LocalPosZ(float v) { StageExtension::LocalPosZ(go_.get(), v); }
    Host::Vector2 LocalPosXY() const { return StageExtension::LocalPosXY(go_.get()); }
    void LocalPosXY(const Host::Vector2& v) { StageExtension::LocalPosXY(go_.get(), v); }

    std::shared_ptr<Host::SceneNode> GetOrNewChild(std::string_view name) {
        return StageExtension::GetOrNewChild(go_.get(), name);
    }
    void RemoveChild(Host::SceneNode* go) { StageExtension::RemoveChild(go_.get(), go); }
    void RemoveChild(std::string_view name) { StageExtension::RemoveChild(go_.get(), name); }
    bool IsChild(const Host::SceneNode* go) const { return StageExtension::IsChild(go_.get(), go); }
    std::shared_ptr<Host::SceneNode> GetChild(std::string_view name) const {
        return StageExtension::GetChild(go_.get(), name);
    }
    bool HasChild(std::string_view name) const { return StageExtension::HasChild(go_.get(), name); }

private:
    std::shared_ptr<Host::SceneNode> go_;
};

}  // namespace Tech::Velmo::Stage::Entity::Com

#pragma once
// Finding scene nodes and their components, with a logged error when a
// required one is missing.

#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "host/scene/SceneNode.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/TypeNames.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API StageUtils {
public:
    using SceneNode = Host::SceneNode;
    using NodePtr = std::shared_ptr<SceneNode>;

    // Markers for a missing position: the lowest finite float in every coordinate.
    static constexpr Host::Vector2 NullVector2{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    static constexpr Host::Vector3 NullVector3{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                                               std::numeric_limits<float>::lowest()};

    // The global lookup by name or path ("Root/Child").
    static NodePtr FindSceneNode(std::string_view name, bool required = true);
    // A child of `t` by name or relative path.
    static NodePtr FindSceneNode(const SceneNode* t, std::string_view name, bool required = true);
    static NodePtr FindSceneNode(const NodePtr& t, std::string_view name, bool required = true) {
        return FindSceneNode(t.get(), name, required);
    }

    template <class T>
    static std::shared_ptr<T> GetComponent(const SceneNode* go, bool required = true) {
        if (!go) {
            if (required) Logger::Log::Error("Get component " + Sys::TypeNames::FullNameOf<T>() + " error, SceneNode is null");
            return nullptr;
        }
        auto c = go->GetComponent<T>();
        if (!c && required) Logger::Log::Error("Get component " + Sys::TypeNames::FullNameOf<T>() + " error at " + TextForm(*go));
        return c;
    }
    template <class T>
    static std::shared_ptr<T> GetComponent(const NodePtr& go, bool required = true) {
        return GetComponent<T>(go.get(), required);
    }
    template <class T>
    static std::shared_ptr<T> GetComponent(std::string_view name, bool required = true) {
        auto node = FindSceneNode(name, required);
        return node ? GetComponent<T>(node.get(), required) : nullptr;
    }
    template <class T>
    static std::shared_ptr<T> GetComponent(const SceneNode* t, std::string_view name, bool required = true) {
        auto node = FindSceneNode(t, name, required);
        return node ? GetComponent<T>(node.get(), required) : nullptr;
    }
    template <class T>
    static std::shared_ptr<T> GetComponent(const NodePtr& t, std::string_view name, bool required = true) {
        return GetComponent<T>(t.get(), name, required);
    }
    // A string literal converts to bool before string_view: without these,
    // GetComponent<T>(root, "Panel/Button") would take the (node, required) form.
    template <class T>
    static std::shared_ptr<T> GetComponent(const SceneNode* t, const char* name, bool required = true) {
        return GetComponent<T>(t, std::string_view(name ? name : ""), required);
    }
    template <class T>
    static std::shared_ptr<T> GetComponent(const NodePtr& t, const char* name, bool required = true) {
        return GetComponent<T>(t.get(), std::string_view(name ? name : ""), required);
    }

    template <class T>
    static std::shared_ptr<T> GetOrNewComponent(SceneNode* go) {
        if (!go) return nullptr;
        if (auto c = go->GetComponent<T>()) return c;
        return go->AddComponent<T>();
    }
    template <class T>
    static std::shared_ptr<T> GetOrNewComponent(std::string_view name, bool required = true) {
        auto node = FindSceneNode(name, required);
        return GetOrNewComponent<T>(node.get());
    }
    template <class T>
    static std::shared_ptr<T> GetOrNewComponent(const SceneNode* t, std::string_view name, bool required = true) {
        auto node = FindSceneNode(t, name, required);
        return GetOrNewComponent<T>(node.get());
    }
    template <class T>
    static std::shared_ptr<T> GetOrNewComponent(const NodePtr& t, std::string_view name, bool required = true) {
        return GetOrNewComponent<T>(t.get(), name, required);
    }

    template <class T>
    static bool HasComponent(const SceneNode* go) {
        return go && go->GetComponent<T>() != nullptr;
    }

    // The names from the root down to the node, joined by ".".
    static std::string GetFullName(const SceneNode* tf);
    // A node's text form in log lines: its name and kind.
    static std::string TextForm(const SceneNode& node);
};

}  // namespace Tech::Velmo::Stage::Utils

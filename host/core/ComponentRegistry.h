#pragma once
// Component classes by name, so that templates, scene descriptions and game
// modules can name the components they add. Register a class in one source
// file of its module:
//   VELMO_HOST_COMPONENT(Game::HeroView)
// and add it by name with SceneNode::AddComponent("Game.HeroView") (or "HeroView").

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"
#include "host/core/TypeName.h"

namespace Tech::Velmo::Host {

class Component;

class VELMO_HOST_API ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>()>;

    // Adds or replaces the factory of a class (its full dotted name).
    static void Register(std::string fullName, Factory factory);
    // Removes the class's factory; false when it was not registered.
    static bool Unregister(std::string_view fullName);
    // By full name, else by simple name (last segment); empty when unknown.
    static Factory Find(std::string_view name);
    // Registered full names, in registration order.
    static std::vector<std::string> Names();
};

}  // namespace Tech::Velmo::Host

#define VELMO_DETAIL_HOST_CAT2(a, b) a##b
#define VELMO_DETAIL_HOST_CAT(a, b) VELMO_DETAIL_HOST_CAT2(a, b)
#define VELMO_HOST_COMPONENT(T)                                                                           \
    namespace {                                                                                           \
    [[maybe_unused]] const bool VELMO_DETAIL_HOST_CAT(velmoHostComponent_, __LINE__) =                    \
        (::Tech::Velmo::Host::ComponentRegistry::Register(::Tech::Velmo::Host::DottedTypeName(typeid(T)), \
                                                          [] { return std::make_shared<T>(); }),          \
         true);                                                                                           \
    }

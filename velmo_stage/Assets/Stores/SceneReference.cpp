#include "velmo_stage/Assets/Stores/SceneReference.h"

namespace Tech::Velmo::Stage::Assets::Stores {

namespace {
[[maybe_unused]] const bool registered = Host::AssetClasses::Register(SceneReference::AssetClassName, Host::AssetClasses::Object);
}

SceneReference::SceneReference(std::string name) : Host::Asset(std::move(name), std::string(AssetClassName), {}) {
    // The class table also knows the class when this runs before its static registration.
    if (!Host::AssetClasses::IsKnown(AssetClassName)) Host::AssetClasses::Register(AssetClassName, Host::AssetClasses::Object);
}

}  // namespace Tech::Velmo::Stage::Assets::Stores

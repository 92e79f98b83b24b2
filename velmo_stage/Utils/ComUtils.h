#pragma once
// ComUtils: the identifier list of a component class: its full name, then
// the full names of its base classes for as long as their short names end
// in "Com". For a game class derived from AEntityCom that is the class and
// AEntityCom; for HeightCom only HeightCom (SceneNodeComBase ends the walk).
//
// The walk follows the type registry: a class's base class is the first of
// its registered direct bases that is not an interface (interfaces are named
// "I" + a capital letter, like IGameCom). Lists are cached by full name.
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "velmo_lite/Sys/Type.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API ComUtils {
public:
    ComUtils() = delete;

    // Null (no value) for a null type.
    static std::optional<std::vector<std::string>> GetComIds(const Sys::Type* type);
    // By type parameter; no value when T is not registered.
    template <class T>
    static std::optional<std::vector<std::string>> GetComIds() {
        return GetComIds(Sys::TypeRegistry::Of<T>());
    }
};

}  // namespace Tech::Velmo::Stage::Utils

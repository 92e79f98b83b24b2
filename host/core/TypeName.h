#pragma once
// Dotted run-time type names for host diagnostics and the component table
// ("Game::Hero" -> "Game.Hero"). The host keeps its own copy so that it
// depends on nothing of the framework.

#include <string>
#include <typeinfo>

#include "host/Export.h"

namespace Tech::Velmo::Host {

VELMO_HOST_API std::string DottedTypeName(const std::type_info& type);

}  // namespace Tech::Velmo::Host

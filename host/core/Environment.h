#pragma once
// Environment variables for game code: use this instead of getenv, so a
// recorded run keeps what it read and its replay reads the same values
// (the variables of the replaying process do not matter then).

#include <optional>
#include <string>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API Environment {
public:
    // The variable's value; absent when it is not set.
    static std::optional<std::string> Get(std::string_view name);
};

}  // namespace Tech::Velmo::Host

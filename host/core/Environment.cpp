/*
 * Asks SessionTap first and returns whatever it supplies, an absent value included; getenv is
 * reached only when SessionTap::Env returns false.
 */
#include "host/core/Environment.h"

#include <cstdlib>

#include "host/core/SessionTap.h"

namespace Tech::Velmo::Host {

std::optional<std::string> Environment::Get(std::string_view name) {
    if (std::optional<std::string> recorded; SessionTap::Env(name, recorded)) return recorded;
    const std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace Tech::Velmo::Host

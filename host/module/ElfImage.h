#pragma once
// Checks that bytes are a whole ELF shared object for this machine before the
// dynamic loader maps them: the loader maps segments straight from the file,
// so a segment that claims bytes past the end of a truncated file faults the
// process (SIGBUS) the first time it is touched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ElfImage {
public:
    // Nothing when `bytes` can be handed to the loader; otherwise why not.
    static std::optional<std::string> Problem(std::span<const std::uint8_t> bytes);
};

}  // namespace Tech::Velmo::Host

// GUID texts from outside (ucid files, tool arguments): parse or refuse, never
// crash; whatever parses prints back to a text that parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/ArchiveUtils.h"

using Tech::Velmo::Utils::ArchiveUtils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Tech::Velmo::Logger::Log::SetAppender(nullptr);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ArchiveUtils::Guid g = ArchiveUtils::ParseGuid(text);
        if (ArchiveUtils::ParseGuid(ArchiveUtils::GuidToString(g)) != g) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    ArchiveUtils::GuidToKey(text);
    return 0;
}

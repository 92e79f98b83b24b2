// Texts the boot path parses: share links, version strings, metadata
// descriptors and scene-node templates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boot/Startup.h"
#include "boot/platform/PlatformSDK.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/scene/SceneNodeTemplate.h"
#include "host/web/Uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tech::Velmo::Host;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (auto uri = Uri::ParseAbsolute(text)) {
        // The canonical form is stable: parsing it again gives it back.
        auto again = Uri::ParseAbsolute(uri->ToString());
        if (!again || again->ToString() != uri->ToString()) __builtin_trap();
    }
    std::string link;
    PlatformSDK::TryNormalizeShareLink(text, link);
    auto half = text.size() / 2;
    Startup::CompareVersions(std::string_view(text).substr(0, half), std::string_view(text).substr(half));
    HotUpdateRuntime::LoadMetadata(std::span<const std::uint8_t>(data, size), MetadataMode::SuperSet);
    try {
        SceneNodeTemplate tpl("fuzz", Bytes(data, data + size));
    } catch (const std::exception&) {
    }
    return 0;
}

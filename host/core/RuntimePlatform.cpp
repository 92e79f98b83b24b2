/*
 * Translates between platform values and their words through one shared table, so the two
 * directions cannot disagree.
 */
#include "host/core/RuntimePlatform.h"

#include <array>
#include <utility>

namespace Tech::Velmo::Host {

namespace {
// A platform without a row here is named "unknown" and cannot be parsed.
constexpr std::array<std::pair<RuntimePlatform, std::string_view>, 6> kNames{{
    {RuntimePlatform::Android, "android"},
    {RuntimePlatform::IPhonePlayer, "ios"},
    {RuntimePlatform::WebGLPlayer, "webgl"},
    {RuntimePlatform::WindowsPlayer, "windows"},
    {RuntimePlatform::OSXPlayer, "macos"},
    {RuntimePlatform::Editor, "editor"},
}};
}  // namespace

std::string_view RuntimePlatformName(RuntimePlatform platform) {
    for (const auto& [p, n] : kNames)
        if (p == platform) return n;
    return "unknown";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
    for (const auto& [p, n] : kNames)
        if (n == name) return p;
    // "unknown" has no row either, so it does not parse back.
    return std::nullopt;
}

}  // namespace Tech::Velmo::Host

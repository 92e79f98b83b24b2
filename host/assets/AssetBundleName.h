#pragma once
// Bundle names come from bundle lists, bundle indexes and command lines, and
// become file paths below an asset folder. A safe name is relative: segments
// joined by '/', none empty, "." or "..", no backslash, no control character
// (a newline would split the lines of a list), at most MaxBytes bytes.
//
//   if (auto why = AssetBundleName::Problem(name)) refuse("bundle name " + AssetBundleName::Quoted(name) + ": " + *why);

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API AssetBundleName {
public:
    static constexpr std::size_t MaxBytes = 255;

    // Nothing when `name` is safe; otherwise why not.
    static std::optional<std::string> Problem(std::string_view name);
    // The same for a name that becomes one file name, so has no '/' either.
    static std::optional<std::string> PlainProblem(std::string_view name);
    // The name for a log line or an error: in quotes, control characters as \xNN, cut at 64 bytes.
    static std::string Quoted(std::string_view name);
};

}  // namespace Tech::Velmo::Host

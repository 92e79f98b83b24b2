#pragma once
// Absolute URIs (RFC 3986): parsing into parts and the canonical form used for
// links handed to other apps: scheme and host in lower case, the scheme's
// default port dropped, dot segments removed, characters that may not appear
// literally percent-encoded, an empty http(s) path written as "/".

#include <optional>
#include <string>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Uri {
    std::string Scheme;    // lower case
    bool HasAuthority = false;
    std::string UserInfo;  // without the "@"
    std::string Host;      // lower case; IP literals keep their brackets
    int Port = -1;         // -1: none or the scheme's default
    std::string Path;      // canonical
    std::optional<std::string> Query;
    std::optional<std::string> Fragment;

    // Nothing for a relative reference or malformed text.
    static std::optional<Uri> ParseAbsolute(std::string_view text);
    // 80 for http, 443 for https, ... ; -1 when unknown.
    static int DefaultPort(std::string_view scheme);

    std::string ToString() const;
};

}  // namespace Tech::Velmo::Host

#pragma once
// Operating-system requests. Headless, "open URL" is recorded; with the
// desktop opener switched on it also starts "xdg-open <url>" with an
// argument vector (never through a shell).

#include <string>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API SystemShell {
public:
    static void OpenURL(const std::string& url);
    static void SetDesktopOpener(bool enabled);
};

}  // namespace Tech::Velmo::Host

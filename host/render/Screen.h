#pragma once

#include "host/Export.h"
// Static view of the current application's screen: size in pixels and dots
// per inch. Without a running application it reads the start-up defaults
// (1280 x 720, 320 dpi). Main thread.

namespace Tech::Velmo::Host {

class VELMO_HOST_API Screen {
public:
    static int Width();
    static int Height();
    static float Dpi();
};

}  // namespace Tech::Velmo::Host

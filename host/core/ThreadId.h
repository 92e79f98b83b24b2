#pragma once

#include "host/Export.h"
// Small, stable integer ids for threads, handed out in order of first use
// (the first thread that asks gets 1), as managed runtimes number them.

namespace Tech::Velmo::Host {

VELMO_HOST_API int CurrentThreadId();

}  // namespace Tech::Velmo::Host

#include "velmo_stage/Core/IReloadHooks.h"

namespace Tech::Velmo::Stage::Core {

// Defined here so the interface's type information lives in this library.
IReloadHooks::~IReloadHooks() = default;

}  // namespace Tech::Velmo::Stage::Core

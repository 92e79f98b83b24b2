#pragma once

#include "boot/Export.h"
#include "boot/ILogError.h"

// Prints warnings and errors through LogExtension.
class VELMO_BOOT_API ILogWarn : public virtual ILogError, public virtual ILogNone {};

#pragma once

#include "boot/Export.h"
#include "boot/ILogWarn.h"

// Prints information, warnings and errors through LogExtension.
class VELMO_BOOT_API ILog : public virtual ILogWarn, public virtual ILogError, public virtual ILogNone {};

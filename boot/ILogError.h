#pragma once

#include "boot/Export.h"
#include "boot/ILogNone.h"

// Prints errors through LogExtension.
class VELMO_BOOT_API ILogError : public virtual ILogNone {};

#pragma once

#include "boot/ILogError.h"

// Prints warnings and errors through LogExtension.
class ILogWarn : public virtual ILogError, public virtual ILogNone {};

#pragma once

#include "boot/ILogWarn.h"

// Prints information, warnings and errors through LogExtension.
class ILog : public virtual ILogWarn, public virtual ILogError, public virtual ILogNone {};

#pragma once

#include "boot/ILogNone.h"

// Prints errors through LogExtension.
class ILogError : public virtual ILogNone {};

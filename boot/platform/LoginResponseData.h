#pragma once
// The three values of a login response.

#include <string>

#include "boot/Export.h"

class VELMO_BOOT_API LoginResponseData {
public:
    std::string responseType;  // the result word
    std::string msg;           // the platform's payload
    std::string memberType;
};

#pragma once
// What the headless platform services were asked to do. Every recording
// service appends one entry per call and writes it to the engine log, so
// tests and the demo can see the calls. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API PlatformCall {
    std::string Service;  // "Push", "CrashReport", "Analytics", "System"
    std::string Method;
    std::vector<std::string> Args;

    // "Service.Method(arg1, arg2)".
    std::string ToString() const;
};

class VELMO_HOST_API PlatformCallLog {
public:
    static void Record(std::string service, std::string method, std::vector<std::string> args = {});
    static std::vector<PlatformCall> Calls();
    static std::vector<PlatformCall> CallsOf(std::string_view service, std::string_view method = {});
    static void Clear();
    // Whether entries are also written to the engine log (on by default).
    static void SetEcho(bool echo);
};

}  // namespace Tech::Velmo::Host

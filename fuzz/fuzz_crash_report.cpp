// Crash report files (`velmo-tool symbolize` reads whatever it is given):
// parse or refuse with an error, never crash; what parses keeps its caps and
// every module's range is well ordered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/platform/CrashReportService.h"

using Tech::Velmo::Host::CrashReport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto report = CrashReport::Parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!report) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (report->Frames.size() > CrashReport::MaxFrames || report->Modules.size() > CrashReport::MaxModules)
        __builtin_trap();
    for (const auto& m : report->Modules)
        if (m.End <= m.Base || m.Path.empty()) __builtin_trap();
    for (auto frame : report->Frames) (void)report->ModuleAt(frame);
    return 0;
}

#pragma once
// The crash-report service. The headless service records every call.
//
// Fatal-signal reports: once armed, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) writes a text report into a folder before
// the process dies, then the signal takes its earlier course (a core dump, a
// sanitizer's report). The writer is async-signal-safe: it allocates nothing
// and uses only open/read/write/rename, into buffers and a path made when the
// reports were armed. `velmo-tool symbolize` turns a report into functions,
// files and lines with the debug files kept beside the build.
//
//     std::string error;
//     if (!CrashReportService::ArmFatalSignalReports(dataFolder + "/crash_reports", &error)) log(error);
//
// A report, one record per line (addresses in hexadecimal with 0x):
//     velmo-crash-report 1
//     signal 11 SIGSEGV
//     code 1
//     address 0x0                      the faulting address the kernel gave
//     pid 4242
//     pc 0x7f3a2c1011f9                where the signal struck
//     frame 0x7f3a2c1011f9             return addresses, innermost first
//     module 0x7f3a2c100000 0x7f3a2c105000 <build id hex or -> <path>
//     end
// A module line is one mapped ELF object: its load bias (what its addresses
// are relative to), the end of its last mapping, its GNU build id and the path
// the kernel shows (a module loaded from bytes shows "/memfd:NAME (deleted)").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ICrashReportService {
public:
    virtual ~ICrashReportService() = default;
    virtual void Init(const std::string& appId) = 0;
    virtual void EnableUncaughtExceptionHandler(bool enable) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
};

class VELMO_HOST_API RecordingCrashReportService : public ICrashReportService {
public:
    void Init(const std::string& appId) override;
    void EnableUncaughtExceptionHandler(bool enable) override;
    void SetUserId(const std::string& userId) override;
};

// A fatal-signal report read back (see the format above). Parse checks every
// field and caps what it keeps, so a hostile file gives an error, not a crash.
struct VELMO_HOST_API CrashReport {
    struct Module {
        std::uint64_t Base = 0;  // load bias: a file address plus this is the run's address
        std::uint64_t End = 0;
        std::string BuildId;  // lower-case hexadecimal, empty when the object has none
        std::string Path;
    };
    static constexpr std::size_t MaxBytes = 4u << 20;
    static constexpr std::size_t MaxLine = 4096;
    static constexpr std::size_t MaxFrames = 256;
    static constexpr std::size_t MaxModules = 4096;

    int Signal = 0;
    std::string SignalName;
    int Code = 0;
    std::uint64_t FaultAddress = 0;
    long long Pid = 0;
    std::uint64_t Pc = 0;
    std::vector<std::uint64_t> Frames;
    std::vector<Module> Modules;

    // The module whose mappings hold `address`, or nullptr.
    const Module* ModuleAt(std::uint64_t address) const;

    // The report in `text`, or nothing with `error` set ("line 3: ...").
    static std::optional<CrashReport> Parse(std::string_view text, std::string& error);
};

class VELMO_HOST_API CrashReportService {
public:
    static ICrashReportService& Current();
    static void Set(std::shared_ptr<ICrashReportService> service);

    // Arms fatal-signal reports into `folder` (created when missing). A crash
    // writes `crash-<start time>-<pid>.report` there. Arming again moves the
    // reports to the new folder. false, with `error`, when the folder cannot be
    // made or the handlers cannot be installed.
    static bool ArmFatalSignalReports(const std::string& folder, std::string* error = nullptr);
    // Puts back the handlers that were there before arming.
    static void DisarmFatalSignalReports();
    // The file a crash of this process writes; empty when not armed.
    static std::string FatalSignalReportPath();
};

}  // namespace Tech::Velmo::Host

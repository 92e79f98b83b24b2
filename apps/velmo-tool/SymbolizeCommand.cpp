// velmo-tool symbolize REPORT --debug DIR...: a fatal-signal report of the
// client (host/platform/CrashReportService.h) as functions, files and lines.
// Each module of the report is matched by its GNU build id to an ELF file
// under the debug folders (the `<module>.debug` files a release pack writes
// beside the build), or to the module's own file when it is still on disk
// with the same build id. elfutils' libdw reads the DWARF; it is opened on
// first use, so other commands do not load it.

#include <elfutils/libdw.h>
#include <elfutils/libdwelf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <libelf.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolIO.h"
#include "host/platform/CrashReportService.h"
#include "support/LazyLibrary.h"

namespace {

namespace fs = std::filesystem;
using Tech::Velmo::Host::CrashReport;
using velmo::tool::OutWriter;

struct DwApi {
    Tech::Velmo::Support::LazyLibrary library{VELMO_LIBDW_SONAME};
    VELMO_LAZY_FUNCTION(dwfl_begin);
    VELMO_LAZY_FUNCTION(dwfl_end);
    VELMO_LAZY_FUNCTION(dwfl_report_begin);
    VELMO_LAZY_FUNCTION(dwfl_report_elf);
    VELMO_LAZY_FUNCTION(dwfl_report_end);
    VELMO_LAZY_FUNCTION(dwfl_addrmodule);
    VELMO_LAZY_FUNCTION(dwfl_module_addrinfo);
    VELMO_LAZY_FUNCTION(dwfl_module_addrdie);
    VELMO_LAZY_FUNCTION(dwfl_module_getsrc);
    VELMO_LAZY_FUNCTION(dwfl_lineinfo);
    VELMO_LAZY_FUNCTION(dwfl_standard_find_debuginfo);
    VELMO_LAZY_FUNCTION(dwfl_offline_section_address);
    VELMO_LAZY_FUNCTION(dwelf_elf_gnu_build_id);
};

struct ElfApi {
    Tech::Velmo::Support::LazyLibrary library{VELMO_LIBELF_SONAME};
    VELMO_LAZY_FUNCTION(elf_version);
    VELMO_LAZY_FUNCTION(elf_begin);
    VELMO_LAZY_FUNCTION(elf_end);
};

// Caps on the debug folders' walk: a folder is the user's, but may be huge.
constexpr std::size_t kMaxFilesScanned = 20000;
constexpr int kMaxDepth = 6;

std::string hexOf(const void* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xf];
    }
    return out;
}

// The GNU build id of the ELF file at `path`, empty when it has none or is not ELF.
std::string buildIdOf(const fs::path& path) {
    const DwApi& dw = Tech::Velmo::Support::LoadOnce<DwApi>();
    const ElfApi& elf = Tech::Velmo::Support::LoadOnce<ElfApi>();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char magic[4] = {};
    std::string id;
    if (::pread(fd, magic, 4, 0) == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
        if (::Elf* e = elf.elf_begin(fd, ELF_C_READ_MMAP, nullptr)) {
            const void* bytes = nullptr;
            ssize_t size = dw.dwelf_elf_gnu_build_id(e, &bytes);
            if (size > 0 && size <= 64) id = hexOf(bytes, static_cast<std::size_t>(size));
            elf.elf_end(e);
        }
    }
    ::close(fd);
    return id;
}

// Build id to file, over every regular file below the folders. A `.debug`
// file wins over another file with the same id (it has the DWARF).
std::map<std::string, fs::path> indexDebugFiles(const std::vector<std::string>& folders, std::string& error) {
    std::map<std::string, fs::path> index;
    std::size_t scanned = 0;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            error = "debug folder " + folder + " does not exist";
            return {};
        }
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
            if (!it->is_regular_file(ec) || ++scanned > kMaxFilesScanned) continue;
            std::string id = buildIdOf(it->path());
            if (id.empty()) continue;
            auto [slot, added] = index.emplace(id, it->path());
            if (!added && it->path().extension() == ".debug") slot->second = it->path();
        }
    }
    return index;
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct SymbolizeArgs {
    std::string report;
    std::vector<std::string> debug;
};

int symbolize(const SymbolizeArgs& args) {
    std::string error;
    std::error_code ec;
    if (!fs::is_regular_file(args.report, ec)) {
        fmt::print(stderr, "velmo-tool symbolize: {0} is not a readable file\n", args.report);
        return 1;
    }
    auto bytes = velmo::tool::ReadFile(args.report, error, CrashReport::MaxBytes);
    if (!bytes) {
        fmt::print(stderr, "velmo-tool symbolize: {0}: {1}\n", args.report, error);
        return 1;
    }
    auto report = CrashReport::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), error);
    if (!report) {
        fmt::print(stderr, "velmo-tool symbolize: {0}: {1}\n", args.report, error);
        return 1;
    }

    const DwApi* dw = nullptr;
    try {
        dw = &Tech::Velmo::Support::LoadOnce<DwApi>();
        Tech::Velmo::Support::LoadOnce<ElfApi>().elf_version(EV_CURRENT);
    } catch (const std::exception& e) {
        fmt::print(stderr, "velmo-tool symbolize: {0} (install elfutils' libdw)\n", e.what());
        return 1;
    }
    auto index = indexDebugFiles(args.debug, error);
    if (!error.empty()) {
        fmt::print(stderr, "velmo-tool symbolize: {0}\n", error);
        return 1;
    }

    static char* debugPath = nullptr;
    static const Dwfl_Callbacks callbacks = {nullptr, dw->dwfl_standard_find_debuginfo, dw->dwfl_offline_section_address,
                                             &debugPath};
    std::unique_ptr<Dwfl, decltype(dw->dwfl_end)> dwfl(dw->dwfl_begin(&callbacks), dw->dwfl_end);
    if (!dwfl) {
        fmt::print(stderr, "velmo-tool symbolize: libdw could not start\n");
        return 1;
    }
    // Every module whose debug file is found, at the load bias of the run.
    dw->dwfl_report_begin(dwfl.get());
    std::map<const CrashReport::Module*, std::string> source;  // module -> file its names come from
    for (const auto& m : report->Modules) {
        if (m.BuildId.empty()) continue;
        fs::path file;
        if (auto found = index.find(m.BuildId); found != index.end()) file = found->second;
        else if (!m.Path.empty() && m.Path[0] == '/' && fs::is_regular_file(m.Path, ec) && buildIdOf(m.Path) == m.BuildId)
            file = m.Path;
        if (file.empty()) continue;
        const std::string name = fs::path(m.Path).filename().string();
        if (dw->dwfl_report_elf(dwfl.get(), name.c_str(), file.c_str(), -1, m.Base, true)) source[&m] = file.string();
    }
    dw->dwfl_report_end(dwfl.get(), nullptr, nullptr);

    OutWriter out;
    out.Write(fmt::format("signal {0} {1}, code {2}, address 0x{3:x}, pid {4}\n", report->Signal, report->SignalName,
                          report->Code, report->FaultAddress, report->Pid));
    // The handler's own frames come before the one the signal struck.
    std::vector<std::uint64_t> frames;
    std::size_t first = report->Frames.size();
    for (std::size_t i = 0; i < report->Frames.size(); ++i)
        if (report->Frames[i] == report->Pc) {
            first = i;
            break;
        }
    if (first == report->Frames.size()) frames.push_back(report->Pc);
    frames.insert(frames.end(), report->Frames.begin() + static_cast<std::ptrdiff_t>(std::min(first, report->Frames.size())),
                  report->Frames.end());

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t address = frames[i];
        // A return address is just past its call: look up the call itself.
        const std::uint64_t lookup = i == 0 ? address : address - 1;
        std::string line = fmt::format("#{0} 0x{1:x}", i, address);
        const CrashReport::Module* m = report->ModuleAt(lookup);
        Dwfl_Module* mod = source.count(m) ? dw->dwfl_addrmodule(dwfl.get(), lookup) : nullptr;
        if (mod) {
            GElf_Off offset = 0;
            GElf_Sym sym{};
            const char* name = dw->dwfl_module_addrinfo(mod, lookup, &offset, &sym, nullptr, nullptr, nullptr);
            if (name) line += " in " + demangle(name);
            // Only inside a compile unit: libdw answers the nearest line for code without one.
            Dwarf_Addr bias = 0;
            Dwfl_Line* src = dw->dwfl_module_addrdie(mod, lookup, &bias) ? dw->dwfl_module_getsrc(mod, lookup) : nullptr;
            if (src) {
                int lineNo = 0;
                Dwarf_Addr lineAddress = 0;
                const char* file = dw->dwfl_lineinfo(src, &lineAddress, &lineNo, nullptr, nullptr, nullptr);
                // A line before the function's start belongs to code before it (a
                // function without line information, such as _start).
                if (file && (!name || lineAddress >= lookup - offset)) line += fmt::format(" at {0}:{1}", file, lineNo);
            }
        }
        if (m) line += fmt::format(" ({0}+0x{1:x})", m->Path, address - m->Base);
        else line += " (no module)";
        out.Write(line);
        out.Put('\n');
    }
    for (const auto& m : report->Modules) {
        if (m.BuildId.empty() || source.count(&m)) continue;
        bool used = false;
        for (auto a : frames) used = used || report->ModuleAt(a == report->Pc ? a : a - 1) == &m;
        if (used) out.Write(fmt::format("no debug file for {0} (build id {1})\n", m.Path, m.BuildId));
    }
    if (!out.Flush()) {
        fmt::print(stderr, "velmo-tool: cannot write standard output\n");
        return 1;
    }
    return 0;
}

void addSymbolizeCommand(CLI::App& app, int& status) {
    auto args = std::make_shared<SymbolizeArgs>();
    CLI::App* cmd = app.add_subcommand("symbolize", "A crash report as functions, files and lines");
    cmd->add_option("report", args->report, "the crash report (crash-*.report in the client's writable folder)")
        ->required();
    cmd->add_option("--debug", args->debug, "a folder of debug files (<module>.debug); may be repeated");
    cmd->callback([args, &status]() { status = symbolize(*args); });
}

}  // namespace

VELMO_TOOL_COMMAND(addSymbolizeCommand);

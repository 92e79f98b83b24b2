// The fatal-signal report writer (see CrashReportService.h). Everything the
// handler touches is made when the reports are armed: the paths, the output
// and /proc/self/maps buffers, the alternate stack. In the handler only
// async-signal-safe calls run: open, read, write, close, rename, sigaction.
// backtrace() is the one exception in name: its first call loads the unwinder
// (and may allocate), so arming calls it once; later calls only walk frames.

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "host/platform/CrashReportService.h"

namespace Tech::Velmo::Host {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr std::size_t kPathMax = 4096;
constexpr int kMaxFrames = 128;
// A mapped object's path as /proc/self/maps prints it, cut at this length.
constexpr std::size_t kMapPathMax = 1024;

struct Armed {
    char path[kPathMax] = {};
    char tempPath[kPathMax] = {};
    struct sigaction previous[kSignalCount] = {};
    bool installed = false;
    void* altStack = nullptr;
    std::size_t altStackSize = 0;
    std::uintptr_t pageSize = 4096;
};

Armed g_armed;
std::atomic<bool> g_reporting{false};
std::atomic<bool> g_reported{false};
std::mutex g_armMutex;  // arming and disarming only, never the handler

// ---- output: a fixed buffer flushed with write(2) ----

struct Out {
    int fd = -1;
    char buffer[4096];
    std::size_t used = 0;
    bool failed = false;

    void flush() {
        std::size_t done = 0;
        while (done < used && !failed) {
            ssize_t n = ::write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed = true;
            else done += static_cast<std::size_t>(n);
        }
        used = 0;
    }
    void put(const char* text, std::size_t length) {
        while (length > 0) {
            if (used == sizeof(buffer)) flush();
            std::size_t take = sizeof(buffer) - used < length ? sizeof(buffer) - used : length;
            std::memcpy(buffer + used, text, take);
            used += take;
            text += take;
            length -= take;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void hex(std::uint64_t value) {
        char digits[18];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        put("0x", 2);
        while (n > 0) put(&digits[--n], 1);
    }
    void decimal(long long value) {
        char digits[24];
        int n = 0;
        bool negative = value < 0;
        unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) put("-", 1);
        while (n > 0) put(&digits[--n], 1);
    }
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
        default: return "SIG?";
    }
}

std::uint64_t contextPc(void* context) {
    if (!context) return 0;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// ---- mapped modules: /proc/self/maps read in pieces, ELF headers read from memory ----

bool parseHex(const char*& p, const char* end, std::uint64_t& value) {
    value = 0;
    const char* start = p;
    while (p < end) {
        char c = *p;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value << 4 | static_cast<std::uint64_t>(digit);
        ++p;
    }
    return p != start && p - start <= 16;
}

void skipField(const char*& p, const char* end) {
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
}

struct Pending {
    bool open = false;
    std::uint64_t base = 0;
    std::uint64_t end = 0;
    char buildId[2 * 64 + 1] = {};
    char path[kMapPathMax + 1] = {};
    std::size_t pathLength = 0;
};

void writeModule(Out& out, const Pending& m) {
    out.put("module ");
    out.hex(m.base);
    out.put(" ");
    out.hex(m.end);
    out.put(" ");
    out.put(m.buildId[0] ? m.buildId : "-");
    out.put(" ");
    out.put(m.path, m.pathLength);
    out.put("\n");
}

// Copies `size` bytes at `address` of this process, or fails without a
// fault when they are not readable (a file mapping truncated under us).
bool safeRead(std::uint64_t address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The load bias and build id of the ELF object whose first page is mapped
// at [start, end). Only bytes inside that mapping are read, through safeRead.
bool readElf(std::uint64_t start, std::uint64_t end, Pending& m) {
    static ElfW(Ehdr) ehdr;
    static ElfW(Phdr) phdrs[64];
    static unsigned char notes[4096];
    const std::uint64_t size = end - start;
    if (size < sizeof(ehdr) || !safeRead(start, &ehdr, sizeof(ehdr))) return false;
    if (std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 || ehdr.e_phentsize != sizeof(ElfW(Phdr))) return false;
    const std::size_t count = ehdr.e_phnum < 64 ? ehdr.e_phnum : 64;
    if (ehdr.e_phoff == 0 || ehdr.e_phoff + count * sizeof(ElfW(Phdr)) > size) return false;
    if (!safeRead(start + ehdr.e_phoff, phdrs, count * sizeof(ElfW(Phdr)))) return false;
    bool haveBias = false;
    for (std::size_t i = 0; i < count && !haveBias; ++i) {
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) {
            m.base = start - (phdrs[i].p_vaddr & ~(g_armed.pageSize - 1));
            haveBias = true;
        }
    }
    if (!haveBias) return false;
    m.buildId[0] = 0;
    for (std::size_t i = 0; i < count && !m.buildId[0]; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        const std::uint64_t at = m.base + phdrs[i].p_vaddr;
        const std::uint64_t length = phdrs[i].p_memsz < sizeof(notes) ? phdrs[i].p_memsz : sizeof(notes);
        if (at < start || at + length > end || !safeRead(at, notes, length)) continue;
        std::uint64_t note = 0;
        while (note + sizeof(ElfW(Nhdr)) <= length) {
            ElfW(Nhdr) nhdr;
            std::memcpy(&nhdr, notes + note, sizeof(nhdr));
            const std::uint64_t nameSize = (std::uint64_t{nhdr.n_namesz} + 3) & ~std::uint64_t{3};
            const std::uint64_t descSize = (std::uint64_t{nhdr.n_descsz} + 3) & ~std::uint64_t{3};
            const std::uint64_t desc = note + sizeof(ElfW(Nhdr)) + nameSize;
            if (desc + descSize > length) break;
            if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == 4 &&
                std::memcmp(notes + note + sizeof(ElfW(Nhdr)), "GNU", 4) == 0 && nhdr.n_descsz > 0 &&
                nhdr.n_descsz <= 64) {
                for (unsigned j = 0; j < nhdr.n_descsz; ++j) {
                    m.buildId[2 * j] = "0123456789abcdef"[notes[desc + j] >> 4];
                    m.buildId[2 * j + 1] = "0123456789abcdef"[notes[desc + j] & 0xf];
                }
                m.buildId[2 * nhdr.n_descsz] = 0;
                break;
            }
            note = desc + descSize;
        }
    }
    return true;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void mapLine(Out& out, Pending& m, const char* p, const char* end) {
    std::uint64_t start = 0, stop = 0, offset = 0;
    if (!parseHex(p, end, start) || p >= end || *p != '-') return;
    ++p;
    if (!parseHex(p, end, stop) || p >= end || *p != ' ') return;
    ++p;
    const bool readable = p < end && *p == 'r';
    skipField(p, end);
    if (!parseHex(p, end, offset)) return;
    skipField(p, end);  // the offset's end
    skipField(p, end);  // device
    skipField(p, end);  // inode
    const char* path = p;
    std::size_t length = static_cast<std::size_t>(end - path);
    if (length == 0) return;  // anonymous memory: a module's .bss, heaps
    if (length > kMapPathMax) length = kMapPathMax;
    if (m.open && m.pathLength == length && std::memcmp(m.path, path, length) == 0 && start >= m.end) {
        m.end = stop;
        return;
    }
    if (m.open) writeModule(out, m);
    m.open = false;
    // Files, memfd modules and the vDSO; never the kernel's other special
    // mappings ([vvar] has pages that fault when read).
    const bool candidate = path[0] == '/' || (length == 6 && std::memcmp(path, "[vdso]", 6) == 0);
    if (offset != 0 || !readable || !candidate || !readElf(start, stop, m)) return;
    m.open = true;
    m.end = stop;
    std::memcpy(m.path, path, length);
    m.pathLength = length;
}

// The handler's buffers, at namespace scope: a function's static would have
// an initialisation guard, and its lock is not the handler's to take.
char g_mapsChunk[16384];
Pending g_pending;
Out g_out;
void* g_frames[kMaxFrames];

void writeModules(Out& out) {
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char* const chunk = g_mapsChunk;
    constexpr std::size_t chunkSize = sizeof(g_mapsChunk);
    Pending& pending = g_pending;
    pending.open = false;
    std::size_t have = 0;
    for (;;) {
        ssize_t n = ::read(fd, chunk + have, chunkSize - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < have; ++i) {
            if (chunk[i] != '\n') continue;
            mapLine(out, pending, chunk + lineStart, chunk + i);
            lineStart = i + 1;
        }
        if (lineStart == 0 && have == chunkSize) have = 0;  // a line longer than the buffer: dropped
        else {
            std::memmove(chunk, chunk + lineStart, have - lineStart);
            have -= lineStart;
        }
    }
    ::close(fd);
    if (pending.open) writeModule(out, pending);
}

// ---- the handler ----

void writeReport(int signal, siginfo_t* info, void* context) {
    Out& out = g_out;
    out.used = 0;
    out.failed = false;
    out.fd = ::open(g_armed.tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0) return;
    out.put("velmo-crash-report 1\nsignal ");
    out.decimal(signal);
    out.put(" ");
    out.put(signalName(signal));
    out.put("\ncode ");
    out.decimal(info ? info->si_code : 0);
    out.put("\naddress ");
    out.hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    out.put("\npid ");
    out.decimal(::getpid());
    out.put("\npc ");
    out.hex(contextPc(context));
    out.put("\n");
    int count = ::backtrace(g_frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        out.put("frame ");
        out.hex(reinterpret_cast<std::uintptr_t>(g_frames[i]));
        out.put("\n");
    }
    writeModules(out);
    out.put("end\n");
    out.flush();
    const bool ok = !out.failed;
    ::close(out.fd);
    // Only a whole report takes the final name.
    if (ok && ::rename(g_armed.tempPath, g_armed.path) == 0) {
        static const char said[] = "velmo: fatal signal; crash report written to ";
        [[maybe_unused]] ssize_t a = ::write(STDERR_FILENO, said, sizeof(said) - 1);
        [[maybe_unused]] ssize_t b = ::write(STDERR_FILENO, g_armed.path, std::strlen(g_armed.path));
        [[maybe_unused]] ssize_t c = ::write(STDERR_FILENO, "\n", 1);
    } else {
        ::unlink(g_armed.tempPath);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (!g_reporting.exchange(true)) {
        writeReport(signal, info, context);
        g_reported = true;
    } else {
        // Another thread is writing the report: let it finish (up to 2 s)
        // before this signal ends the process.
        for (int i = 0; i < 200 && !g_reported; ++i) {
            timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // The signal takes its earlier course: a fault the kernel raised strikes
    // again when the instruction reruns; one sent by a call is sent again.
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) ::sigaction(signal, &g_armed.previous[i], nullptr);
    }
    if (!info || info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
    errno = saved;
}

void uninstall() {
    if (!g_armed.installed) return;
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_armed.previous[i], nullptr);
    g_armed.installed = false;
}

}  // namespace

bool CrashReportService::ArmFatalSignalReports(const std::string& folder, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return fail("cannot create the crash report folder " + folder);
    std::filesystem::path dir = std::filesystem::absolute(folder, ec);
    if (ec) dir = folder;

    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &utc);
    const std::string name = std::string("crash-") + stamp + "-" + std::to_string(::getpid()) + ".report";
    const std::string path = (dir / name).string();
    const std::string temp = (dir / ("." + name + ".part")).string();
    if (temp.size() >= kPathMax) return fail("the crash report path is too long: " + path);

    std::lock_guard lock(g_armMutex);
    // The first call loads the unwinder (it may allocate); the handler's may not.
    void* warm[4];
    (void)::backtrace(warm, 4);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_armed.pageSize = static_cast<std::uintptr_t>(page);

    // A stack of its own, so a stack overflow on this thread is reported too.
    if (!g_armed.altStack) {
        g_armed.altStackSize = 64 * 1024;
        g_armed.altStack = ::operator new(g_armed.altStackSize);
        stack_t stack{};
        stack.ss_sp = g_armed.altStack;
        stack.ss_size = g_armed.altStackSize;
        ::sigaltstack(&stack, nullptr);
    }

    // Paths are swapped while no handler of ours is installed.
    uninstall();
    std::memcpy(g_armed.path, path.c_str(), path.size() + 1);
    std::memcpy(g_armed.tempPath, temp.c_str(), temp.size() + 1);
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &g_armed.previous[i]) != 0) {
            const int why = errno;
            for (std::size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &g_armed.previous[j], nullptr);
            return fail(std::string("cannot install the fatal-signal handler: ") + std::strerror(why));
        }
    }
    g_armed.installed = true;
    g_reporting = false;
    g_reported = false;
    return true;
}

void CrashReportService::DisarmFatalSignalReports() {
    std::lock_guard lock(g_armMutex);
    uninstall();
    g_armed.path[0] = 0;
    g_armed.tempPath[0] = 0;
}

std::string CrashReportService::FatalSignalReportPath() {
    std::lock_guard lock(g_armMutex);
    return g_armed.installed ? std::string(g_armed.path) : std::string();
}

}  // namespace Tech::Velmo::Host

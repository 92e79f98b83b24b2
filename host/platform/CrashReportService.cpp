/*
 * Parses a line-based text crash report into a structure and finds which loaded module covers an
 * address. The parser goes through the text once, stops at the first line that breaks the format
 * and names that line in the error; after the last line it checks that the required records were
 * seen. Its helpers accept a field only if the whole of it is consumed. Separately, it keeps the
 * process's current crash-report service, which by default writes its calls to the platform call
 * log.
 */
#include "host/platform/CrashReportService.h"

#include <charconv>

#include "host/platform/PlatformCallLog.h"

namespace Tech::Velmo::Host {

namespace {
std::shared_ptr<ICrashReportService>& crashReportSlot() {
    static std::shared_ptr<ICrashReportService> s = std::make_shared<RecordingCrashReportService>();
    return s;
}

// "0x" and 1 to 16 lower- or upper-case hexadecimal digits.
bool parseAddress(std::string_view text, std::uint64_t& value) {
    // Two characters of prefix and 1 to 16 digits make 3 to 18 in all. Sixteen hex digits are
    // exactly 64 bits, so the value can't overflow.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    // from_chars doesn't take a "0x" prefix, so parsing starts after it.
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // Leftovers fail the field: "0x12g" stops at the g. `value` may have been written by then, so
    // use it only when the result is true.
    return ec == std::errc() && end == text.data() + text.size();
}

template <class Int>
bool parseDecimal(std::string_view text, Int& value) {
    // Twenty characters hold the longest signed 64-bit value, -9223372036854775808. A number too
    // large for Int is refused by from_chars, which takes a minus sign for signed types but no
    // plus sign.
    if (text.empty() || text.size() > 20) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return ec == std::errc() && end == text.data() + text.size();
}

bool isBuildId(std::string_view text) {
    // Two digits make a byte, so the length must be even, and 128 digits are 64 bytes. Upper-case
    // digits are refused here, though addresses may have them.
    if (text.empty() || text.size() % 2 != 0 || text.size() > 128) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The next space-separated word of `rest`, taken off its front.
std::string_view word(std::string_view& rest) {
    // "signal 11 SIGSEGV" gives "signal" and leaves "11 SIGSEGV". Without a space the whole text
    // is taken and `rest` becomes empty; two spaces in a row give an empty word.
    const auto space = rest.find(' ');
    std::string_view w = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return w;
}
}  // namespace

void RecordingCrashReportService::Init(const std::string& appId) { PlatformCallLog::Record("CrashReport", "Init", {appId}); }
void RecordingCrashReportService::EnableUncaughtExceptionHandler(bool enable) {
    PlatformCallLog::Record("CrashReport", "EnableUncaughtExceptionHandler", {enable ? "True" : "False"});
}
void RecordingCrashReportService::SetUserId(const std::string& userId) { PlatformCallLog::Record("CrashReport", "SetUserId", {userId}); }

ICrashReportService& CrashReportService::Current() { return *crashReportSlot(); }
void CrashReportService::Set(std::shared_ptr<ICrashReportService> service) {
    // Null brings back a recording service, so the slot isn't left empty.
    crashReportSlot() = service ? std::move(service) : std::make_shared<RecordingCrashReportService>();
}

// Ranges include Base and exclude End. With modules 0x1000-0x9000 and 0x4000-0x5000, address
// 0x4800 gives the second and 0x6000 the first; for equal bases the earlier entry wins. Null means
// no module covers the address. The pointer refers into Modules and is good only until that
// changes.
const CrashReport::Module* CrashReport::ModuleAt(std::uint64_t address) const {
    const Module* best = nullptr;
    for (const auto& m : Modules) {
        // The closest base below the address whose mappings reach it.
        if (m.Base <= address && address < m.End && (!best || m.Base > best->Base)) best = &m;
    }
    return best;
}

std::optional<CrashReport> CrashReport::Parse(std::string_view text, std::string& error) {
    if (text.size() > MaxBytes) {
        error = "the report is " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(MaxBytes) +
                " a report may have";
        return std::nullopt;
    }
    // Tested before lines are split, so a file of another kind is called that and not a truncated
    // report. Empty text passes through to its own message below.
    if (!text.empty() && !text.starts_with("velmo-crash-report")) {
        error = "line 1: not a crash report (it must start with \"velmo-crash-report 1\")";
        return std::nullopt;
    }
    CrashReport report;
    std::size_t lineNumber = 0;
    bool sawSignal = false, sawPc = false, sawEnd = false;
    // Captures lineNumber by reference, so the message names the line being read at the time of
    // the failure.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const auto newline = text.find('\n');
        // Even the last line needs its newline. Otherwise a cut-off "pc 0x1234" could be read as
        // the valid but wrong "pc 0x12".
        if (newline == std::string_view::npos) return fail("the report ends inside a line (truncated?)");
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        if (line.size() > MaxLine) return fail("longer than " + std::to_string(MaxLine) + " bytes");
        if (line.find('\0') != std::string_view::npos) return fail("holds a NUL byte");
        // Even a blank line after the end record is refused.
        if (sawEnd) return fail("text after the end record");
        std::string_view rest = line;
        const std::string_view key = word(rest);
        if (lineNumber == 1) {
            // The earlier test looked only at the prefix; a first word such as
            // "velmo-crash-reports" passes it and is caught here.
            if (key != "velmo-crash-report") return fail("not a crash report (it must start with \"velmo-crash-report 1\")");
            if (rest != "1") return fail("unknown report version \"" + std::string(rest) + "\" (this tool reads 1)");
            continue;
        }
        if (key == "signal") {
            const std::string_view number = word(rest);
            // The number must be 1 to 64 and the name a single word of at most 16 characters. A
            // repeated signal record overwrites the earlier one, as do code, address, pid and pc.
            if (!parseDecimal(number, report.Signal) || report.Signal <= 0 || report.Signal > 64 || rest.empty() ||
                rest.size() > 16 || rest.find(' ') != std::string_view::npos)
                return fail("expected \"signal NUMBER NAME\"");
            report.SignalName = std::string(rest);
            sawSignal = true;
        } else if (key == "code") {
            if (!parseDecimal(rest, report.Code)) return fail("expected \"code NUMBER\"");
        } else if (key == "address") {
            if (!parseAddress(rest, report.FaultAddress)) return fail("expected \"address 0xHEX\"");
        } else if (key == "pid") {
            if (!parseDecimal(rest, report.Pid) || report.Pid < 0) return fail("expected \"pid NUMBER\"");
        } else if (key == "pc") {
            if (!parseAddress(rest, report.Pc)) return fail("expected \"pc 0xHEX\"");
            sawPc = true;
        } else if (key == "frame") {
            std::uint64_t address = 0;
            if (!parseAddress(rest, address)) return fail("expected \"frame 0xHEX\"");
            // Tested before adding, so exactly MaxFrames frames are accepted.
            if (report.Frames.size() == MaxFrames) return fail("more than " + std::to_string(MaxFrames) + " frames");
            report.Frames.push_back(address);
        } else if (key == "module") {
            Module m;
            // Declarators are evaluated from left to right, so the words come off in this order.
            // What remains is the path, which may contain spaces.
            const std::string_view base = word(rest), end = word(rest), id = word(rest);
            if (!parseAddress(base, m.Base) || !parseAddress(end, m.End) || m.End <= m.Base || id.empty() ||
                (id != "-" && !isBuildId(id)) || rest.empty())
                return fail("expected \"module 0xBASE 0xEND BUILD-ID PATH\" with BASE below END");
            if (report.Modules.size() == MaxModules) return fail("more than " + std::to_string(MaxModules) + " modules");
            // A "-" stands for a module without a build id and leaves the field at its default.
            if (id != "-") m.BuildId = std::string(id);
            m.Path = std::string(rest);
            report.Modules.push_back(std::move(m));
        } else if (key == "end") {
            if (!rest.empty()) return fail("expected \"end\"");
            sawEnd = true;
        } else {
            // Only the first 32 characters are quoted, so a garbled line can't flood the message.
            return fail("unknown record \"" + std::string(key.substr(0, 32)) + "\"");
        }
    }
    if (lineNumber == 0) {
        error = "the report is empty";
        return std::nullopt;
    }
    // Flags are used because the values can't tell: "pc 0x0" is a valid record. The code, address,
    // pid, frame and module records are optional.
    if (!sawSignal || !sawPc) {
        error = "the report has no signal or pc record";
        return std::nullopt;
    }
    // Catches a report cut exactly between two lines, which the newline check can't notice.
    if (!sawEnd) {
        error = "the report has no end record (the crashing process stopped while writing it?)";
        return std::nullopt;
    }
    return report;
}

}  // namespace Tech::Velmo::Host

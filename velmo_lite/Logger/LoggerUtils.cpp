/*
 * Turns the parts of a log call into text. FormatLog drives it: optional time stamp, message, then
 * the location or, for an error that has one, the current stack, and last the exception chain. The
 * stack comes from CaptureStack, which resolves raw addresses to names with splitSymbol, and
 * AppendStackTrace filters and prints the frames. The functions share no mutable state; the two
 * Append functions extend the caller's string and start each entry with a line separator.
 */
#include "velmo_lite/Logger/LoggerUtils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Logger {

using Sys::TypeNames;

namespace {

// Splits "ns::Class::Method(args) const" into ("ns.Class", "Method").
void splitSymbol(std::string_view sym, StackFrameInfo& out) {
    // Angle brackets are counted so that a parenthesis inside template arguments does not end the
    // name: "Box<void ()>::Run(int)" is cut before "(int)".
    int depth = 0;
    std::size_t end = sym.size();
    for (std::size_t i = 0; i < sym.size(); ++i) {
        char c = sym[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view qualified = sym.substr(0, end);
    // Drop a leading return type ("void ns::f").
    depth = 0;
    // Scanning from the right swaps the brackets' roles: '>' opens and '<' closes. Spaces inside
    // template arguments are passed over, so "void ns::Box<unsigned int>::Run" becomes
    // "ns::Box<unsigned int>::Run".
    for (std::size_t i = qualified.size(); i-- > 0;) {
        char c = qualified[i];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if (c == ' ' && depth == 0) {
            qualified = qualified.substr(i + 1);
            break;
        }
    }
    std::string dotted = TypeNames::Dotted(qualified);
    std::string_view method = TypeNames::LastSegment(dotted);
    out.MethodName = std::string(method);
    // The extra 1 is the dot before the method: "ns.Class.Method" has 15 characters, so 15 - 6 - 1
    // = 8 remain, "ns.Class". A name with a single segment leaves TypeName empty.
    if (method.size() < dotted.size()) out.TypeName = dotted.substr(0, dotted.size() - method.size() - 1);
}

}  // namespace

std::string_view LoggerUtils::LevelWord(VelmoLogType type) {
    switch (type) {
        case VelmoLogType::Debug: return "[DEBUG] ";
        case VelmoLogType::Info: return "[INFO] ";
        case VelmoLogType::Warn: return "[WARN] ";
        case VelmoLogType::Error: return "[ERROR] ";
    }
    // Reached by a value outside the four enumerators, such as a combined mask cast to the enum.
    return "[UNKNOWN] ";
}

std::string_view LoggerUtils::PaddedLevelWord(VelmoLogType type) {
    switch (type) {
        case VelmoLogType::Debug: return "[DEBUG] ";
        case VelmoLogType::Info: return "[INFO]  ";
        case VelmoLogType::Warn: return "[WARN]  ";
        case VelmoLogType::Error: return "[ERROR] ";
    }
    return "[UNKNOWN] ";
}

std::string LoggerUtils::TimeStamp() {
    using namespace std::chrono;
    // Seconds and milliseconds come from one clock reading; two readings could fall on either side
    // of a second and print a time that never was.
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "24" and "01".
    return fmt::format("{:02}{:02}{:02}.{:02}{:02}{:02}.{:03}", local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
}

std::string LoggerUtils::FormatLog(VelmoLogType type, std::string_view msg, const std::exception_ptr& ex, bool hasTime,
                                   std::string_view location) {
    std::string text;
    const bool multiLine = msg.find('\n') != std::string_view::npos;
    if (hasTime) {
        text += TimeStamp();
        text += " - ";
    }
    if (multiLine) {
        for (char c : msg) {
            // Dropping '\r' turns a "\r\n" pair into one LineSeparator. A message without '\n'
            // skips this loop and is appended unchanged.
            if (c == '\r') continue;
            if (c == '\n') text += LineSeparator;
            else text.push_back(c);
        }
    } else {
        text += msg;
    }
    if (!location.empty()) {
        // For an error the location only switches the stack on and is not printed itself; an error
        // with an empty location gets neither.
        if (type == VelmoLogType::Error) {
            AppendStackTrace(text, logIndent);
        } else if (!multiLine) {
            text += " ... ";
            text += location;
        } else {
            text += LineSeparator;
            text += logIndent;
            text += TrackIndent;
            text += location;
        }
    }
    if (ex) AppendException(text, ex, logIndent);
    return text;
}

void LoggerUtils::AppendException(std::string& text, const std::exception_ptr& ex, std::string_view indent) {
    std::exception_ptr current = ex;
    const void* previous = nullptr;
    while (current) {
        std::string typeName;
        std::string message;
        std::exception_ptr inner;
        const void* identity = nullptr;
        // An exception_ptr cannot be inspected directly, so each link is rethrown and caught to
        // read its type and text.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            identity = &e;
            typeName = TypeNames::FullName(typeid(e));
            message = e.what();
            // Set when the exception was thrown with std::throw_with_nested. Otherwise inner stays
            // null and the chain ends after this entry.
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) inner = nested->nested_ptr();
        } catch (...) {
            const std::type_info* t = abi::__cxa_current_exception_type();
            typeName = t ? TypeNames::FullName(*t) : std::string("unknown");
            message = "unknown exception";
        }
        // Stops before printing the same exception object twice in a row, which would otherwise
        // repeat an entry. Exceptions not derived from std::exception have no identity and always
        // pass.
        if (identity && identity == previous) break;
        text += LineSeparator;
        text += indent;
        text += typeName;
        text += ':';
        if (message.find('\n') == std::string::npos) {
            text += ' ';
            text += message;
        } else {
            std::size_t start = 0;
            // With <= a trailing break still yields its empty last line: for "a\n" start goes 0,
            // 2, 3, giving "a" and then "".
            while (start <= message.size()) {
                std::size_t nl = message.find('\n', start);
                if (nl == std::string::npos) nl = message.size();
                text += LineSeparator;
                text += indent;
                text.append(message, start, nl - start);
                start = nl + 1;
            }
        }
        previous = identity;
        if (inner == current) break;
        current = inner;
    }
}

std::vector<StackFrameInfo> LoggerUtils::CaptureStack() {
    void* addresses[64];
    const int n = ::backtrace(addresses, 64);
    std::vector<StackFrameInfo> frames;
    frames.reserve(static_cast<std::size_t>(n));
    // Frame 0 is CaptureStack itself. At most 64 addresses are captured, so the outermost callers
    // of a deeper stack are missing.
    for (int i = 1; i < n; ++i) {
        StackFrameInfo f;
        Dl_info info{};
        if (::dladdr(addresses[i], &info)) {
            if (info.dli_sname) splitSymbol(TypeNames::Demangle(info.dli_sname), f);
            if (info.dli_fname) {
                std::string_view file(info.dli_fname);
                auto slash = file.find_last_of('/');
                f.FileName = std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
            }
        }
        // Unresolved frames are kept with empty names, and Line and Column stay 0 because dladdr
        // gives no line information.
        frames.push_back(std::move(f));
    }
    return frames;
}

std::string LoggerUtils::ToLogString(const StackFrameInfo* frame) {
    if (!frame) return "<null>";
    return fmt::format("{0}.{1}() in {2}:{3}:{4}", frame->TypeName, frame->MethodName, frame->FileName, frame->Line,
                       frame->Column);
}

void LoggerUtils::AppendStackTrace(std::string& text, std::string_view indent) {
    for (const auto& frame : CaptureStack()) {
        std::string s = ToLogString(&frame);
        // Hides the logger's own frames, so the trace starts at the code that logged. The match
        // runs over the whole printed frame, not just its type.
        if (s.find(logStackKeyword) != std::string::npos) continue;
        if (frame.TypeName.empty() && frame.MethodName.empty()) continue;  // unnamed frames say nothing
        text += LineSeparator;
        text += indent;
        text += TrackIndent;
        text += s;
    }
}

std::string LoggerUtils::ToLocation(std::string_view callerName, std::string_view callerFile, int callerLine) {
    auto sep = callerFile.find_last_of("/\\");
    std::string_view file = sep == std::string_view::npos ? callerFile : callerFile.substr(sep + 1);
    return fmt::format("{0}:{1}:{2}()", file, callerLine, callerName);
}

}  // namespace Tech::Velmo::Logger

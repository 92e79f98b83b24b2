/*
 * Builds the complete record in memory first, then writes it to standard output in one locked
 * step. Render only reads the two display flags, so the lock is held for the output alone and not
 * for the formatting.
 */
#include "velmo_lite/Logger/ColorConsoleLogger.h"

#include <cstdio>

#include "velmo_lite/Logger/LoggerUtils.h"

namespace Tech::Velmo::Logger {

namespace {
constexpr std::string_view Reset = "\x1b[0m";

std::string_view colourOf(VelmoLogType type) {
    switch (type) {
        case VelmoLogType::Debug: return "\x1b[92m";  // bright green
        case VelmoLogType::Info: return "\x1b[96m";   // bright cyan
        case VelmoLogType::Warn: return "\x1b[93m";   // bright yellow
        case VelmoLogType::Error: return "\x1b[91m";  // bright red
    }
    // A value outside the four levels has no colour, and Render then leaves out the escape codes,
    // including the reset.
    return {};
}
}  // namespace

std::string ColorConsoleLogger::Render(VelmoLogType type, std::string_view msg, std::string_view location,
                                       const std::exception_ptr& ex) const {
    std::string out;
    const std::string_view colour = colourOf(type);
    if (!colour.empty()) {
        out += colour;
        out += LoggerUtils::LevelWord(type);
        out += Reset;
    } else {
        out += LoggerUtils::LevelWord(type);
    }
    out += LoggerUtils::FormatLog(type, msg, ex, showTime_, showLocation_ ? location : std::string_view());
    out += '\n';
    return out;
}

void ColorConsoleLogger::Record(VelmoLogType type, std::string_view msg, std::string_view location,
                                const std::exception_ptr& ex) {
    const std::string text = Render(type, msg, location, ex);
    ::flockfile(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing before the unlock pushes the record out of the stdio buffer, so it does not linger
    // there until a later write.
    std::fflush(stdout);
    ::funlockfile(stdout);
}

}  // namespace Tech::Velmo::Logger

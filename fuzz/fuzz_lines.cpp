// Lines file patterns: the first line of the input is a pattern, the rest the
// file's lines; bad patterns, invalid UTF-8 and backtracking blow-ups are
// contained.
#include <cstdint>
#include <string>
#include <string_view>

#include "velmo_lite/Data/LinesFile.h"
#include "velmo_lite/Logger/Log.h"

using Tech::Velmo::Data::LinesFile;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry points out).
static int fuzzLines(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = text.find('\n');
    const std::string pattern(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    LinesFile f;
    f.filename = "fuzz.txt";
    f.InsertLine(0, text);
    (void)f.MatchLine(pattern);
    (void)f.MatchLastLine(pattern);
    f.InsertAfter(pattern, "after");
    (void)f.Replace(pattern, "x");
    (void)f.Replace(pattern, pattern, "a\nb");
    (void)f.ToString();
    return 0;
}

#ifndef VELMO_FUZZ_IN_TEST
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzLines(data, size); }
#endif

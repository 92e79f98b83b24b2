// Localisation texts: any text parses; any text used as a format either
// formats or throws I18nFormatException.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/I18n/I18nEngine.h"
#include "velmo_lite/I18n/I18nParser.h"
#include "velmo_lite/Logger/Log.h"

using namespace Tech::Velmo::I18n;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry points out).
static int fuzzI18n(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    I18nParser parser;
    parser.Parse(text);
    const std::vector<std::string> params{"a", "bb"};
    try {
        (void)I18nEngine::Format(text, params);
    } catch (const I18nFormatException&) {
    }
    I18nEngine::ParseData(LanguageType::English, text, std::string_view("p."));
    for (const auto& [k, v] : parser.Values) (void)I18nEngine::GetText(LanguageType::English, "p." + k);
    I18nEngine::ClearAll();
    return 0;
}

#ifndef VELMO_FUZZ_IN_TEST
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzI18n(data, size); }
#endif

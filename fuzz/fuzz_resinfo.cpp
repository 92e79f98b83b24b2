// Resource info texts: description text, JSON objects and JSON arrays of any
// shape are read without crashing, and every result prints.
#include <cstdint>
#include <string_view>

#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Data/ResInfoSet.h"
#include "velmo_lite/Logger/Log.h"

using namespace Tech::Velmo::Data;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry points out).
static int fuzzResInfo(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ResInfo info(text);
    (void)info.ToDescText();
    (void)info.ToString();
    if (auto d = ResInfo::FromDescText(text)) (void)d->ToString();
    ResInfoSet set(text);
    (void)set.ToDescText();
    (void)set.ToString();
    (void)set.ToIdsText(",");
    return 0;
}

#ifndef VELMO_FUZZ_IN_TEST
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzResInfo(data, size); }
#endif

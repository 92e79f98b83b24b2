// Input scripts: any bytes either parse into queued input or stop at a line
// with a message; a parse never yields events and an error at once.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/input/InputScript.h"

using Tech::Velmo::Host::InputScript;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry point out).
static int fuzzInputScript(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto r = InputScript::Parse(text);
    if (r.error) {
        if (!r.events.empty() || r.error->line == 0 || r.error->message.empty()) std::abort();
        return 0;
    }
    for (const auto& e : r.events) {
        if (e.frame.has_value() == e.time.has_value()) std::abort();
        if (e.position && (!std::isfinite(e.position->x) || !std::isfinite(e.position->y))) std::abort();
        if (e.button < 0 || e.button > 2 || e.fingerId < 0) std::abort();
    }
    return 0;
}

#ifndef VELMO_FUZZ_IN_TEST
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzInputScript(data, size); }
#endif

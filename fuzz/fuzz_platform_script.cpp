// The headless Android plug-in's script: any text is either refused with a
// ZorvScriptError or read into a script that writes out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/platform/ZorvPluginScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tech::Velmo::Host;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ZorvPluginScript script;
    try {
        script = ZorvPluginScript::Parse(text);
    } catch (const ZorvScriptError&) {
        return 0;
    }
    if (!(ZorvPluginScript::Parse(script.ToJson()) == script)) __builtin_trap();
    for (const auto& [method, steps] : script.Methods)
        if (steps.empty() || steps.size() > ZorvPluginScript::MaxStepsPerMethod || !script.StepFor(method, 1u << 20))
            __builtin_trap();
    return 0;
}

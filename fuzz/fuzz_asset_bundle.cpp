// Asset bundle archives from outside: open, list and load every asset.
#include <cstddef>
#include <cstdint>

#include "host/assets/AssetBundle.h"
#include "host/core/EngineLog.h"

namespace {
class Quiet : public Tech::Velmo::Host::IEngineLogSink {
public:
    void Write(Tech::Velmo::Host::EngineLogSeverity, std::string_view) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tech::Velmo::Host;
    // The initialiser of a function-local static runs only on the first call, so the sink is set
    // once, before the first archive is opened; the comma expression just gives the static a
    // value.
    static const bool quiet = (EngineLog::SetSink(std::make_shared<Quiet>()), true);
    (void)quiet;
    auto bundle = AssetBundle::LoadFromMemory(Bytes(data, data + size));
    // Null is an ordinary outcome for refused bytes.
    if (!bundle) return 0;
    for (const auto& e : bundle->Entries()) bundle->LoadAsset(e.Name, e.ClassName);
    bundle->Unload(true);
    return 0;
}

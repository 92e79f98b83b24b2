// Atlas descriptions and sprite sidecars from outside. The first byte picks
// which; the rest is the JSON, read against a 16x16 texture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/EngineLog.h"
#include "host/render/Sprite.h"

namespace {
class Quiet : public Tech::Velmo::Host::IEngineLogSink {
public:
    void Write(Tech::Velmo::Host::EngineLogSeverity, std::string_view) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tech::Velmo::Host;
    static const bool quiet = (EngineLog::SetSink(std::make_shared<Quiet>()), true);
    (void)quiet;
    if (size == 0) return 0;
    std::string json(reinterpret_cast<const char*>(data) + 1, size - 1);
    static auto texture = Texture2D::Create(16, 16);
    if (data[0] & 1) {
        try {
            auto atlas = SpriteAtlas::Parse("fuzz", json, texture);
            for (const auto& s : atlas->GetSprites()) (void)s->Pivot();
        } catch (const std::exception&) {
        }
        return 0;
    }
    try {
        // The sidecar as the bundle loader reads it, beside a 16x16 texture.
        AssetClasses::LoadContext context;
        context.Path = "s.png";
        context.LoadMember = [](std::string_view, std::string_view) { return std::static_pointer_cast<Asset>(texture); };
        context.ReadMember = [&](std::string_view) { return std::optional<Bytes>(Bytes(json.begin(), json.end())); };
        auto sprite = Sprite::Load("fuzz", {}, &context);
        (void)sprite->Pivot();
    } catch (const std::exception&) {
    }
    return 0;
}

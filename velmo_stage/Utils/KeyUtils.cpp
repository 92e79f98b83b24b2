#include "velmo_stage/Utils/KeyUtils.h"

#include <utf8.h>

#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/Base64Utils.h"

namespace Tech::Velmo::Stage::Utils {

using ::Tech::Velmo::Logger::Log;

namespace {

// Without a key the bytes stay as they are, which leaves plain Base64. With a 3-byte key, start 7
// begins at index 1 and start -1 at index 2; the index then wraps at the key's end.
void applyKey(std::vector<std::uint8_t>& bytes, const std::optional<std::string>& key, int keyStart) {
    if (!key || key->empty()) return;
    const auto n = static_cast<long long>(key->size());
    // A negative start counts back from the key's end, so the stream stays inside it.
    long long k = keyStart % n;
    if (k < 0) k += n;
    for (auto& b : bytes) {
        b ^= static_cast<std::uint8_t>((*key)[static_cast<std::size_t>(k)]);
        if (++k == n) k = 0;
    }
}

}  // namespace

std::optional<std::string> KeyUtils::EncodeBase64(const std::optional<std::string>& text, const std::optional<std::string>& key,
                                                  int keyStart) {
    if (!text || text->empty()) return text;
    try {
        std::vector<std::uint8_t> bytes(text->begin(), text->end());
        applyKey(bytes, key, keyStart);
        return Velmo::Utils::Base64Utils::Encode(bytes);
    } catch (...) {
        Log::Error("EncodeBase64() Error: " + *text, std::current_exception());
        return std::nullopt;
    }
}

std::optional<std::string> KeyUtils::DecodeBase64(const std::optional<std::string>& text, const std::optional<std::string>& key,
                                                  int keyStart) {
    if (!text || text->empty()) return text;
    auto bytes = Velmo::Utils::Base64Utils::Decode(*text);
    if (bytes) {
        applyKey(*bytes, key, keyStart);
        std::string out(bytes->begin(), bytes->end());
        // A wrong key or offset often shows up here as invalid UTF-8. Encoding makes no such
        // check, so text that is not UTF-8 encodes but does not decode.
        if (utf8::is_valid(out.begin(), out.end())) return out;
    }
    Log::Error("DecodeBase64() Error: " + *text);
    return std::nullopt;
}

}  // namespace Tech::Velmo::Stage::Utils

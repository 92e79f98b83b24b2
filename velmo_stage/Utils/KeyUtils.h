#pragma once
// Keyed Base64 text: the UTF-8 bytes XOR-ed with a repeating key, then Base64.
// The key only hides text from a casual look; it is not encryption.

#include <optional>
#include <string>
#include <string_view>

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API KeyUtils {
public:
    // Absent or empty text comes back unchanged.
    static std::optional<std::string> EncodeBase64(const std::optional<std::string>& text,
                                                   const std::optional<std::string>& key = std::nullopt, int keyStart = 0);
    // The reverse; text that is not Base64 (or not UTF-8 once decoded) is
    // logged at Error "DecodeBase64() Error: " + text and gives absent.
    static std::optional<std::string> DecodeBase64(const std::optional<std::string>& text,
                                                   const std::optional<std::string>& key = std::nullopt, int keyStart = 0);
};

}  // namespace Tech::Velmo::Stage::Utils

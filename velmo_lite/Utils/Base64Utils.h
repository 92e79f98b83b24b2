#pragma once
// Standard Base64 (RFC 4648, with padding).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API Base64Utils {
public:
    static std::string Encode(std::span<const std::uint8_t> bytes);
    // The characters Encode writes for `size` bytes.
    static constexpr std::size_t EncodedSize(std::size_t size) { return (size + 2) / 3 * 4; }
    // Writes Encode's text at `out`, which has room for EncodedSize(bytes.size())
    // characters: for writers that size their buffer once.
    static void EncodeTo(std::span<const std::uint8_t> bytes, char* out);
    static std::string Encode(std::string_view text) {
        return Encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Absent when `text` is not padded standard Base64 (length a multiple of
    // four, only the alphabet, '=' only at the end).
    static std::optional<std::vector<std::uint8_t>> Decode(std::string_view text);
};

}  // namespace Tech::Velmo::Utils

#pragma once
// Number-text checks and conversions, the 32-bit string hash of save files,
// UTF-8 / UTF-16 conversion and readable byte sizes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

using Bytes = std::vector<std::uint8_t>;

class VELMO_LITE_API StringUtils {
public:
    // h = h * 131 + unit over the UTF-16 code units of the text, wrapping in
    // 32 bits. Save files carry this value, so it must stay bit-exact.
    static std::int32_t IntHash(std::string_view str);
    // The same over text that is already UTF-16.
    static std::int32_t IntHash(std::u16string_view str);

    // Pattern checks. Like the regular-expression end anchor they mirror, each
    // also accepts the text followed by one final line feed.
    static bool IsNum(std::string_view value);          // ^[+-]?[0-9]*[.]?[0-9]*$
    static bool IsFloat(std::string_view value);        // ^[+-]?[0-9]*[.]?[0-9]*[f|F]$
    static bool IsDouble(std::string_view value);       // ^[+-]?[0-9]*[.]?[0-9]*[d|D]$
    static bool IsInt(std::string_view value);          // ^[+-]?[0-9]+$
    static bool IsLong(std::string_view value);         // ^[+-]?[0-9]+[l|L]$
    static bool IsUnsignedNum(std::string_view value);  // ^[0-9]*[.]?[0-9]*$
    static bool IsUnsignedInt(std::string_view value);  // ^[0-9]+$

    // Decimal parses with '.' as the decimal point whatever the process
    // locale; surrounding white space is allowed; anything else gives the default.
    static std::int32_t ToInt(std::string_view value, std::int32_t defaultValue = 0);
    static float ToFloat(std::string_view value, float defaultValue = 0);
    static double ToDouble(std::string_view value, double defaultValue = 0);

    // UTF-8 decoding; invalid sequences become U+FFFD. Absent in, absent out.
    static std::optional<std::string> FromBytes(const std::optional<Bytes>& bytes);
    static std::optional<Bytes> ToBytes(const std::optional<std::string>& value);

    // "1024 Bytes", "1.00 KB", "1.00 MB" (two decimals, half away from zero).
    static std::string BytesSizeStr(std::int64_t size);

    // UTF-8 to UTF-16 code units; invalid sequences become U+FFFD.
    static std::u16string ToUtf16(std::string_view utf8);
    // UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
    static std::string FromUtf16(std::u16string_view utf16);
    // Length of the text in UTF-16 code units.
    static std::size_t Utf16Length(std::string_view utf8);
    // Replaces invalid UTF-8 sequences by U+FFFD.
    static std::string ValidUtf8(std::string_view bytes);
};

}  // namespace Tech::Velmo::Utils

// Text helpers that see outside input: escapes, number texts, integer lists,
// wildcard names, UTF-8 repair and date patterns.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmo_lite/Utils/DateTime.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_lite/Utils/LangUtils.h"
#include "velmo_lite/Utils/StringUtils.h"

using namespace Tech::Velmo::Utils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both hashes start from the repaired text: the check is that hashing its UTF-8 form and its
    // UTF-16 form agrees. The calls further down take the raw bytes and drop their results, so
    // they only have to return.
    const std::string valid = StringUtils::ValidUtf8(text);
    if (StringUtils::IntHash(valid) != StringUtils::IntHash(StringUtils::ToUtf16(valid))) __builtin_trap();
    (void)LangUtils::unicodeToChs(text);
    (void)LangUtils::toVarFormat(text);
    (void)LangUtils::LetterToNum(text.substr(0, 8));
    (void)StringUtils::ToInt(text);
    (void)StringUtils::ToDouble(text);
    (void)StringUtils::IsNum(text);
    // std::invalid_argument is the one accepted refusal; another exception type would leave the
    // function and end the run.
    try {
        (void)LangUtils::StringToInts(text);
    } catch (const std::invalid_argument&) {
    }
    // Rounds down: 5 bytes split into 2 and 3.
    const std::size_t half = size / 2;
    (void)IOUtils::WildcardMatch(text.substr(0, half), text.substr(half));
    (void)DateTime::FromParts(2024, 5, 6, 7, 8, 9, 10, DateTimeKind::Utc).ToString(text.substr(0, 64));
    return 0;
}

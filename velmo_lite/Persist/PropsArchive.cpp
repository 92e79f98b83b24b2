/*
 * Turns typed values into text and back on top of a text source. A setter formats its value and
 * hands it to SetValue, which chooses between Update, Create and no write. A getter gives GetValue
 * a converter; what the converter throws is logged there and a zero value returned. So each setter
 * must write a text its getter can parse, or the property reads as zero with only a log entry to
 * show it.
 */
#include "velmo_lite/Persist/PropsArchive.h"

#include <fmt/format.h>
#include <utf8.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Tech::Velmo::Persist {

namespace {

// A fixed ASCII set, so the locale plays no part and a UTF-8 no-break space is not trimmed.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void badFormat(std::string_view text) {
    throw std::invalid_argument("Input string was not in a correct format: \"" + std::string(text) + "\"");
}

template <class F>
F parseFloating(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes no sign of its own, so "+-1" and "--1" stay errors.
    if (s.empty() || s.front() == '+' || s.front() == '-') badFormat(text);
    F value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Tested before the range error, so the float text "1e50x" is a format error, not an
    // out-of-range number. A text with no number at all also ends here, since end then stays at
    // the start.
    if (end != s.data() + s.size()) badFormat(text);
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as the reader of such texts expects.
        double wide = 0;
        std::from_chars(s.data(), s.data() + s.size(), wide);
        const bool huge = std::abs(wide) >= 1 || std::isinf(wide);
        value = huge ? std::numeric_limits<F>::infinity() : F{0};
    } else if (ec != std::errc{}) {
        badFormat(text);
    }
    return negative ? -value : value;
}

}  // namespace

std::int64_t PropsArchive::ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) badFormat(text);
    std::uint64_t mag = 0;
    for (char c : s) {
        if (c < '0' || c > '9') badFormat(text);
        // Leaves room for one more digit: from at most 1844674407370955160 the next step reaches
        // at most 18446744073709551609, which still fits in 64 bits.
        if (mag > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            throw std::out_of_range("Value was either too large or too small: \"" + std::string(text) + "\"");
        mag = mag * 10 + static_cast<unsigned>(c - '0');
    }
    // The magnitude of min is built as -(min + 1) + 1 because -min overflows for the lowest int64;
    // the lowest int32 gives 2147483647 + 1 = 2147483648. With min 0 the unsigned sum wraps to 0,
    // so "-0" passes and "-5" does not.
    const bool fits =
        negative ? mag <= static_cast<std::uint64_t>(-(min + 1)) + 1 : mag <= static_cast<std::uint64_t>(max);
    if (!fits || (negative && min >= 0 && mag != 0))
        throw std::out_of_range("Value was either too large or too small: \"" + std::string(text) + "\"");
    // Negated while still unsigned: magnitude 9223372036854775808 has no positive int64, but 0 -
    // mag wraps to the lowest one.
    return negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
}

double PropsArchive::ParseDouble(std::string_view text) {
    return parseFloating<double>(text);
}

float PropsArchive::ParseFloat(std::string_view text) {
    return parseFloating<float>(text);
}

bool PropsArchive::ParseBool(std::string_view text) {
    const std::string_view s = trim(text);
    auto same = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        // Setting bit 0x20 lowers an ASCII capital: 'T' (0x54) becomes 't' (0x74). A capital in
        // word would never match.
        for (std::size_t i = 0; i < s.size(); ++i)
            if ((s[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (same("true")) return true;
    if (same("false")) return false;
    throw std::invalid_argument("String was not recognized as a valid Boolean: \"" + std::string(text) +
                                "\"");
}

// Nothing is trimmed, since a single space is a valid value. An empty text gives no unit and a
// character above U+FFFF gives two, so both are refused.
char16_t PropsArchive::ParseChar(std::string_view text) {
    std::u16string units;
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(units));
    if (units.size() != 1)
        throw std::invalid_argument("String must be exactly one character long: \"" + std::string(text) +
                                    "\"");
    return units[0];
}

// fmt writes the shortest decimal that reads back as the same float: 0.1f is stored as "0.1".
std::string PropsArchive::FormatFloat(float val) {
    return fmt::format("{}", val);
}

std::string PropsArchive::FormatDouble(double val) {
    return fmt::format("{}", val);
}

void PropsArchive::SetValue(std::string_view id, std::optional<std::string_view> value) {
    if (source_->Has(id)) {
        // An absent value skips this comparison and always goes on to Update.
        if (value && source_->Get(id) == *value) return;
        source_->Update(id, value);
    } else {
        source_->Create(id, value);
    }
}

void PropsArchive::Delete(std::string_view id) {
    if (source_->Has(id)) source_->Delete(id);
}

void PropsArchive::SetInt(std::string_view id, std::int32_t val) {
    // SetValue gets a view of a temporary string that lives only until the call returns, so a
    // source must copy what it keeps.
    SetValue(id, std::to_string(val));
}

// The int32 limits make ParseInteger throw before the cast could cut bits off: "3000000000" is
// logged and read as 0.
std::int32_t PropsArchive::GetInt(std::string_view id) const {
    return GetValue<std::int32_t>(id, [](const std::string& t) {
        return static_cast<std::int32_t>(ParseInteger(t, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
    });
}

void PropsArchive::SetLong(std::string_view id, std::int64_t val) {
    SetValue(id, std::to_string(val));
}

std::int64_t PropsArchive::GetLong(std::string_view id) const {
    return GetValue<std::int64_t>(id, [](const std::string& t) {
        return ParseInteger(t, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
    });
}

void PropsArchive::SetFloat(std::string_view id, float val) {
    SetValue(id, FormatFloat(val));
}

float PropsArchive::GetFloat(std::string_view id) const {
    return GetValue<float>(id, [](const std::string& t) { return ParseFloat(t); });
}

void PropsArchive::SetDouble(std::string_view id, double val) {
    SetValue(id, FormatDouble(val));
}

double PropsArchive::GetDouble(std::string_view id) const {
    return GetValue<double>(id, [](const std::string& t) { return ParseDouble(t); });
}

void PropsArchive::SetBool(std::string_view id, bool val) {
    // SetValue compares exact text, so a stored "true" is rewritten once as "True" although both
    // read the same.
    SetValue(id, val ? "True" : "False");
}

bool PropsArchive::GetBool(std::string_view id) const {
    return GetValue<bool>(id, [](const std::string& t) { return ParseBool(t); });
}

void PropsArchive::SetDecimal(std::string_view id, const Utils::Decimal& val) {
    SetValue(id, val.ToString());
}

Utils::Decimal PropsArchive::GetDecimal(std::string_view id) const {
    return GetValue<Utils::Decimal>(id, [](const std::string& t) { return Utils::Decimal::Parse(t); });
}

void PropsArchive::SetByte(std::string_view id, std::uint8_t val) {
    SetValue(id, std::to_string(val));
}

std::uint8_t PropsArchive::GetByte(std::string_view id) const {
    return GetValue<std::uint8_t>(
        id, [](const std::string& t) { return static_cast<std::uint8_t>(ParseInteger(t, 0, 255)); });
}

void PropsArchive::SetChar(std::string_view id, char16_t val) {
    std::string text;
    // utf16to8 throws on half a surrogate pair, and a single unit can never be a whole one.
    const char16_t unit = (val >= 0xD800 && val <= 0xDFFF) ? u'\uFFFD' : val;
    utf8::utf16to8(&unit, &unit + 1, std::back_inserter(text));
    SetValue(id, text);
}

char16_t PropsArchive::GetChar(std::string_view id) const {
    return GetValue<char16_t>(id, [](const std::string& t) { return ParseChar(t); });
}

}  // namespace Tech::Velmo::Persist

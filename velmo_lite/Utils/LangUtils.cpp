/*
 * Converts between texts and values (identifier forms, lettered and base-64 numbers, integer
 * lists, hex) and reads, writes and copies object members by name. The conversions share no state
 * and build a new result from their arguments. The property functions work on untyped pointers
 * paired with a TypeView, which the templates in the header prepare, so both must describe the
 * same object. Depending on the function, bad input is either logged and answered with an empty or
 * zero result, or thrown as std::invalid_argument.
 */
#include "velmo_lite/Utils/LangUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/StringUtils.h"

namespace Tech::Velmo::Utils {

using Logger::Log;

namespace {
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
// ASCII letters only; bytes of multi-byte UTF-8 characters come back unchanged, so text can be
// processed byte by byte.
char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives -1 for anything but a hex digit, which unicodeToChs takes as the sign of a malformed
// escape.
int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict parse of one list piece: spaces and tabs around it are allowed, but nothing may follow
// the digits.
std::int32_t parseDecimal(std::string_view piece) {
    std::string_view v = piece;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // std::from_chars accepts a leading '-' but not a '+', so the plus is dropped here.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::int32_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 10);
    // Three separate failures: no text left, no digits or a value outside 32 bits (ec), and
    // trailing characters such as the 'x' in "12x". The message quotes the untrimmed piece.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        throw std::invalid_argument(fmt::format("Input string was not in a correct format: '{0}'", piece));
    return out;
}
}  // namespace

std::string LangUtils::ChangeWithVariableOrder(std::string_view value) {
    if (value.empty()) return {};
    std::string out;
    out.reserve(value.size() + 1);
    // An identifier cannot start with a digit: "3d-x" becomes "_3d_x".
    if (isAsciiDigit(value.front())) out.push_back('_');
    for (char c : value) out.push_back(c == '-' || c == ':' || c == '?' || c == '.' ? '_' : c);
    return out;
}

// A text passes when the conversion would leave it as it is, so the empty text passes too.
bool LangUtils::checkWithVariableOrder(std::string_view value) { return ChangeWithVariableOrder(value) == value; }

std::string LangUtils::toVarFormat(std::string_view str) {
    // One '_' per UTF-16 unit of a character that is not allowed.
    const std::u16string units = StringUtils::ToUtf16(str);
    std::string out;
    out.reserve(units.size() + 1);
    for (char16_t c : units) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out.push_back(keep ? static_cast<char>(c) : '_');
    }
    // Checked after the replacement, and on the output, so "1 a" gives "_1_a".
    if (!out.empty() && isAsciiDigit(out.front())) out.insert(out.begin(), '_');
    return out;
}

std::string LangUtils::unicodeToChs(std::string_view str) {
    if (str.empty()) return {};
    const std::u16string s = StringUtils::ToUtf16(str);
    std::u16string out;
    out.reserve(s.size());
    const std::size_t length = s.size();
    std::size_t i = 0;
    while (i < length) {
        // An escape takes six units, and i + 5 < length keeps the last hex digit in range. A
        // shorter tail is copied as plain text.
        if (s[i] == u'\\' && i + 5 < length && s[i + 1] == u'u') {
            int code = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6; ++k) {
                const int h = hexValue(s[i + k]);
                if (h < 0) {
                    ok = false;
                    break;
                }
                code = code * 16 + h;
            }
            if (ok) {
                // Units are collected before the conversion to UTF-8, so two consecutive escapes
                // that form a surrogate pair end up side by side and can become one character.
                out.push_back(static_cast<char16_t>(code & 0xFFFF));
                i += 6;
                continue;
            }
        }
        // For a malformed escape only the backslash is copied; scanning resumes at the next unit,
        // so a valid escape further on is still found.
        out.push_back(s[i]);
        ++i;
    }
    return StringUtils::FromUtf16(out);
}

std::string LangUtils::To64Num(std::int64_t v, int len) {
    if (v < 0) throw std::invalid_argument(fmt::format("To64Num needs a non-negative value, got {0}", v));
    std::string digits;
    // The body runs at least once, so 0 gives "0" and not an empty text. Digits come out lowest
    // first and are reversed after padding: 100 yields '_' (36), then '1', hence "1_", or "001_"
    // with len 4.
    do {
        digits.push_back(SFString[static_cast<std::size_t>(v % 64)]);
        v /= 64;
    } while (v > 0);
    while (static_cast<int>(digits.size()) < len) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string LangUtils::NumToLetter(std::int32_t value) {
    if (value <= 0) {
        Log::Debug("Bad number to letter : {0}", value);
        return {};
    }
    std::string out;
    while (value > 0) {
        // There is no zero digit, as in spreadsheet columns, so 1 is subtracted before each
        // division. 26 gives "Z"; 28 gives a = 27, letter 'B', then value 1, letter 'A', hence
        // "AB".
        const std::int32_t a = value - 1;
        out.insert(out.begin(), static_cast<char>('A' + a % 26));
        value = a / 26;
    }
    return out;
}

std::int32_t LangUtils::LetterToNum(std::string_view value) {
    if (value.empty()) {
        Log::Error("Bad letter to number : {0}", value);
        return 0;
    }
    std::uint64_t sum = 0;  // wraps quietly past six letters, like the 32-bit original
    for (char raw : value) {
        const char c = toUpper(raw);
        if (!isUpper(c)) {
            Log::Error("Bad letter to number : {0}", value);
            return 0;
        }
        // Reverses NumToLetter, with A = 1 to Z = 26: "AB" is 1 * 26 + 2 = 28. Lower case counts
        // the same.
        sum = sum * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    }
    return static_cast<std::int32_t>(sum);
}

std::string LangUtils::IntsToString(std::span<const std::int32_t> val) { return fmt::format("{}", fmt::join(val, ",")); }

std::optional<std::vector<std::int32_t>> LangUtils::StringToInts(const std::optional<std::string>& str) {
    if (!str) return std::nullopt;
    // The explicit view selects the overload that does the parsing.
    return StringToInts(std::string_view(*str));
}

std::vector<std::int32_t> LangUtils::StringToInts(std::string_view str) {
    std::vector<std::int32_t> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = str.find(',', start);
        const std::string_view piece = str.substr(start, comma == std::string_view::npos ? str.npos : comma - start);
        // Empty pieces are parsed as well, so "", "1,,2" and "1," all throw; an empty list from
        // IntsToString therefore cannot be read back.
        out.push_back(parseDecimal(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string LangUtils::ToHexStr(std::span<const std::uint8_t> data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out.push_back(HEXString[b >> 4]);
        out.push_back(HEXString[b & 0xF]);
    }
    return out;
}

std::string LangUtils::ToHexStr(std::int32_t value) { return ToHexStr(static_cast<std::uint32_t>(value)); }

std::string LangUtils::ToHexStr(std::uint32_t value) {
    // Lowest byte first, whatever the machine's byte order: 0x12345678 is written as "78563412".
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return ToHexStr(std::span<const std::uint8_t>(bytes, 4));
}

std::string LangUtils::DumpData(std::span<const std::uint8_t> data, std::string_view endLine, std::string_view indent) {
    std::string out;
    out.reserve(data.size() * 4);
    for (std::size_t a = 0; a < data.size(); ++a) {
        // A new row starts every 32 bytes with the decimal offset of its first byte. endLine goes
        // only between rows, so the last one has none.
        if (a % 32 == 0) {
            if (a != 0) out += endLine;
            out += indent;
            out += fmt::format("[{0}] ", a);
        }
        if (a % 4 == 0) out += ' ';
        // Adds to the space of the line before, so groups of 8 bytes stand further apart than
        // groups of 4.
        if (a % 8 == 0) out += ' ';
        out.push_back(HEXString[data[a] >> 4]);
        out.push_back(HEXString[data[a] & 0xF]);
        out += ' ';
    }
    return out;
}

std::string LangUtils::ToCamelCase(std::string_view name, bool firstUpcase) {
    std::string out;
    out.reserve(name.size());
    bool flag = firstUpcase;
    for (char c : name) {
        if (c == '_') {
            // Underscores are dropped and raise the next letter, even a leading one with
            // firstUpcase false: "_foo_bar" gives "FooBar". Other letters keep their case.
            flag = true;
            continue;
        }
        out.push_back(flag ? toUpper(c) : c);
        flag = false;
    }
    return out;
}

std::string LangUtils::ToCStyleCase(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    char previous = ' ';
    for (char c : name) {
        if (isUpper(c)) {
            // Only the first capital of a run gets an underscore: "FooBar" gives "foo_bar", but
            // "HTTPServer" gives "httpserver".
            if (!out.empty() && previous != '_' && !isUpper(previous)) out.push_back('_');
            out.push_back(toLower(c));
        } else {
            out.push_back(c);
        }
        previous = c;
    }
    return out;
}

namespace {
// Exact, case-sensitive match; the first member with the name wins. type.Members must not be null.
const Sys::MemberInfo* findMember(const LangUtils::TypeView& type, std::string_view name) {
    for (const auto& m : *type.Members)
        if (m.Name == name) return &m;
    return nullptr;
}

std::string typeText(std::type_index t) { return Sys::TypeNames::Dotted(Sys::TypeNames::Demangle(t.name())); }

std::string valueTypeName(const std::any& value) {
    return value.has_value() ? Sys::TypeNames::FullName(value.type()) : std::string("null");
}
}  // namespace

void LangUtils::setProp(void* obj, const TypeView* type, std::string_view name, const std::any& value) {
    if (!obj || !type) {
        Log::Error("Object is null");
        return;
    }
    const Sys::MemberInfo* m = findMember(*type, name);
    if (!m) {
        // An unknown name is only logged and the object stays unchanged, whereas a value of the
        // wrong type throws below.
        Log::Info("Cannot find property : {0} with {1}", name, type->FullName);
        return;
    }
    if (!m->Set(obj, value)) {
        throw std::invalid_argument(fmt::format("Object of type '{0}' cannot be converted to type '{1}'.",
                                                valueTypeName(value), typeText(m->ValueType)));
    }
}

std::any LangUtils::getProp(const void* obj, const TypeView* type, std::string_view name) {
    if (!obj || !type) {
        Log::Error("Object is null");
        return {};
    }
    const Sys::MemberInfo* m = findMember(*type, name);
    if (!m) {
        Log::Info("Cannot find property : {0} with {1}", name, type->FullName);
        // An empty std::any stands for both a null object and an unknown name.
        return {};
    }
    return m->Get(obj);
}

// Pairs members by equal name and moves each value through a std::any. Names without a partner are
// skipped silently.
void LangUtils::copyProps(const void* src, const TypeView& srcType, void* dst, const TypeView& dstType,
                          std::span<const std::string> ignored) {
    for (const auto& p : *srcType.Members) {
        for (const auto& q : *dstType.Members) {
            if (q.Name != p.Name) continue;
            if (std::find(ignored.begin(), ignored.end(), p.Name) != ignored.end()) continue;
            // The try block covers a single pair, so a member that fails with a std::exception is
            // logged and the remaining ones are still copied.
            try {
                const std::any value = p.Get(src);
                if (!q.Set(dst, value)) {
                    throw std::invalid_argument(fmt::format("Object of type '{0}' cannot be converted to type '{1}'.",
                                                            valueTypeName(value),
                                                            typeText(q.ValueType)));
                }
            } catch (const std::exception& e) {
                Log::Error(std::current_exception(), "Copy property error, src={0}.{1}, dst={2}.{3}, error=\"{4}\"",
                           srcType.FullName, p.Name, dstType.FullName, q.Name, e.what());
            }
        }
    }
}

}  // namespace Tech::Velmo::Utils

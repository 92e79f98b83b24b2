#include "velmo_lite/I18n/I18nEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "velmo_lite/Algo/Utf8Text.h"
#include "velmo_lite/I18n/I18nParser.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/RunContext.h"

namespace Tech::Velmo::I18n {

using Logger::Log;

namespace {
// LangName indexes this by the numeric enum value, so the order must follow LanguageType.
constexpr const char* kNames[] = {"Unknown", "Chinese", "English", "ChineseTraditional", "Japanese", "Korean",
                                  "Spanish", "French",  "German",  "Greek",             "Russian",  "Italian",
                                  "MaxValue"};
// One code for each slot from 0 to 11, in the same order as kNames.
constexpr const char* kCodes[] = {"un", "cn", "en", "tw", "jp", "kr", "sp", "fr", "gm", "gr", "rs", "il"};

// Index of a table, or -1 for a value outside 0-11.
int slot(LanguageType lang) {
    const int v = static_cast<int>(lang);
    return v >= 0 && v < I18nEngine::LANG_COUNT ? v : -1;
}

// Padding counts UTF-16 units, as the texts' lengths do everywhere else.
using Algo::String::Utf8Text;

// Never returns, so Format can go on after a failed check without a return of its own.
[[noreturn]] void badFormat(std::string_view format) {
    throw I18nFormatException("Input string was not in a correct format: " + std::string(format));
}
}  // namespace

namespace {
// The loaded tables are the run's.
struct Tables {
    std::array<std::optional<I18nEngine::Table>, I18nEngine::LANG_COUNT> byLanguage;
    LanguageType language = LanguageType::English;
    // Languages already reported as missing: a screen that looks texts up every
    // frame would otherwise fill the log.
    std::vector<LanguageType> missingReported;
};

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::array<std::optional<I18nEngine::Table>, I18nEngine::LANG_COUNT>& I18nEngine::data() {
    return Sys::RunContext::Current().Get<Tables>().byLanguage;
}

// Only these five codes are turned back into a language. LangToSimpleName also gives others, such
// as "fr", which SimpleNameToLang maps to Unknown.
const std::unordered_map<std::string, LanguageType>& I18nEngine::SimpleNameToLangMap() {
    static const std::unordered_map<std::string, LanguageType> map = {
        {"cn", LanguageType::Chinese},
        {"en", LanguageType::English},
        {"tw", LanguageType::ChineseTraditional},
        {"jp", LanguageType::Japanese},
        {"kr", LanguageType::Korean},
    };
    return map;
}

// Adds to what the language already has: an existing key is overwritten and the others stay. With
// the prefix "ui." the key "ok" is stored as "ui.ok".
void I18nEngine::ParseData(LanguageType lang, std::string_view text, std::optional<std::string_view> prefix) {
    const int i = slot(lang);
    if (i < 0) {
        Log::Error("Bad i18n language : " + LangName(lang));
        return;
    }
    I18nParser parser;
    parser.Parse(text);
    auto& table = data()[static_cast<std::size_t>(i)];
    // The table is created even when the text held no entries, so the language counts as loaded
    // from here on.
    if (!table) table.emplace();
    const bool usePrefix = prefix && !prefix->empty();
    for (auto& [key, value] : parser.Values) {
        (*table)[usePrefix ? std::string(*prefix) + key : key] = std::move(value);
    }
}

std::optional<std::string> I18nEngine::GetText(LanguageType lang, std::string_view name) {
    const Table* table = GetTable(lang);
    if (!table) {
        auto& reported = Sys::RunContext::Current().Get<Tables>().missingReported;
        if (std::find(reported.begin(), reported.end(), lang) == reported.end()) {
            reported.push_back(lang);
            Log::Error("Cannot find lang : " + LangName(lang) + " (no table loaded; said once per language)");
        }
        return std::nullopt;
    }
    auto it = table->find(std::string(name));
    if (it != table->end() && !it->second.empty()) return it->second;
    Log::Error("Cannot find i18n text : " + LangName(lang) + " " + std::string(name));
    return std::string(name);
}

std::optional<std::string> I18nEngine::GetText(LanguageType lang, std::string_view name,
                                               std::span<const std::string> param) {
    auto text = GetText(lang, name);
    if (!text) return std::nullopt;
    // The fallback name is formatted like any text, and exceptions from Format reach the caller.
    return Format(*text, param);
}

// Copies plain text and replaces each placeholder in one pass. With the parameter "Bob", "{0,5}"
// gives two spaces and "Bob", and "{0,-5}" gives "Bob" and two spaces.
std::string I18nEngine::Format(std::string_view format, std::span<const std::string> param) {
    std::string out;
    out.reserve(format.size());
    std::size_t i = 0;
    const std::size_t n = format.size();
    while (i < n) {
        const char c = format[i];
        // A closing brace outside a placeholder must be doubled; a single one is an error.
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            badFormat(format);
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Doubled braces are literal, so "{{0}}" gives "{0}" and uses no parameter.
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        // {index[,alignment][:format]}
        ++i;
        std::size_t index = 0;
        std::size_t digits = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + static_cast<std::size_t>(format[i] - '0');
            // Stopping at the seventh digit keeps the index far from overflow.
            if (++digits > 6) badFormat(format);
            ++i;
        }
        if (digits == 0) badFormat(format);
        while (i < n && format[i] == ' ') ++i;
        long width = 0;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ') ++i;
            bool negative = false;
            if (i < n && format[i] == '-') {
                negative = true;
                ++i;
            }
            std::size_t wdigits = 0;
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                if (++wdigits > 6) badFormat(format);
                ++i;
            }
            if (wdigits == 0) badFormat(format);
            if (negative) width = -width;
            while (i < n && format[i] == ' ') ++i;
        }
        if (i < n && format[i] == ':') {
            // Texts take no format specifier; skip it.
            while (i < n && format[i] != '}') {
                if (format[i] == '{') badFormat(format);
                ++i;
            }
        }
        if (i >= n || format[i] != '}') badFormat(format);
        ++i;
        // Checked only once the placeholder is complete, so bad syntax is reported before a bad
        // index.
        if (index >= param.size()) {
            throw I18nFormatException(
                fmt::format("Index {0} in \"{1}\" is outside the {2} parameters", index, format, param.size()));
        }
        const std::string& value = param[index];
        const std::size_t pad = static_cast<std::size_t>(width < 0 ? -width : width);
        // The length is measured only when a width was given. A character outside the basic plane
        // counts as two, so one such character with width 4 gets two spaces.
        const std::size_t len = pad ? Utf8Text::Utf16Length(value) : 0;
        if (width > 0 && len < pad) out.append(pad - len, ' ');
        out += value;
        if (width < 0 && len < pad) out.append(pad - len, ' ');
    }
    return out;
}

// Sorted, so the result does not depend on the table's own order. A loaded language without texts
// gives an empty list, one that is not loaded gives an absent result.
std::optional<std::vector<std::string>> I18nEngine::GetKeys(LanguageType lang) {
    const Table* table = GetTable(lang);
    if (!table) return std::nullopt;
    std::vector<std::string> keys;
    keys.reserve(table->size());
    for (const auto& [k, v] : *table) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The pointer stays valid until Clear or ClearAll resets that language, so it should not be kept
// across those calls.
const I18nEngine::Table* I18nEngine::GetTable(LanguageType lang) {
    const int i = slot(lang);
    if (i < 0) return nullptr;
    const auto& table = data()[static_cast<std::size_t>(i)];
    return table ? &*table : nullptr;
}

void I18nEngine::Clear(LanguageType lang) {
    const int i = slot(lang);
    if (i < 0) return;
    data()[static_cast<std::size_t>(i)].reset();
    std::erase(Sys::RunContext::Current().Get<Tables>().missingReported, lang);
}

void I18nEngine::ClearAll() {
    for (auto& t : data()) t.reset();
    Sys::RunContext::Current().Get<Tables>().missingReported.clear();
}

std::string I18nEngine::LangToSimpleName(LanguageType lang) {
    const int i = slot(lang);
    return i < 0 ? std::string() : std::string(kCodes[i]);
}

LanguageType I18nEngine::SimpleNameToLang(std::string_view name) {
    const auto& map = SimpleNameToLangMap();
    auto it = map.find(std::string(name));
    return it == map.end() ? LanguageType::Unknown : it->second;
}

LanguageType I18nEngine::Language() {
    return Sys::RunContext::Current().Get<Tables>().language;
}

void I18nEngine::SetLanguage(LanguageType lang) {
    Sys::RunContext::Current().Get<Tables>().language = lang;
}

std::optional<LanguageType> I18nEngine::ParseLanguage(std::string_view text) {
    for (int i = 1; i < LANG_COUNT; ++i)
        if (sameLetters(text, kCodes[i]) || sameLetters(text, kNames[i])) return static_cast<LanguageType>(i);
    return std::nullopt;
}

// Works on the raw value instead of slot, so error messages can also name values that slot
// refuses: 12 gives "MaxValue" and 99 gives "99".
std::string I18nEngine::LangName(LanguageType lang) {
    const int v = static_cast<int>(lang);
    if (v >= 0 && v <= static_cast<int>(LanguageType::MaxValue)) return kNames[v];
    return std::to_string(v);
}

}  // namespace Tech::Velmo::I18n

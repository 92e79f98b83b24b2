#pragma once
// The localisation tables: one key-text table per language, filled from
// localisation texts and read by key, with "{0}"-style parameters.

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/I18n/LanguageType.h"
#include "velmo_lite/Sys/TextForm.h"

namespace Tech::Velmo::I18n {

// A malformed placeholder in a text used as a format.
class VELMO_LITE_API I18nFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VELMO_LITE_API I18nEngine {
public:
    using Table = std::unordered_map<std::string, std::string>;
    static constexpr int LANG_COUNT = 12;

    // Parses `text` and stores every entry in the language's table under
    // prefix + key (the key alone for an absent or empty prefix).
    static void ParseData(LanguageType lang, std::string_view text, std::optional<std::string_view> prefix = {});

    // The text of `name`; absent when the language has no table (logged once
    // per language and run); `name` itself (logged) when the text is missing or empty.
    static std::optional<std::string> GetText(LanguageType lang, std::string_view name);
    // The same in the run's language (Language()).
    static std::optional<std::string> GetText(std::string_view name) { return GetText(Language(), name); }

    // The run's language: English until set (velmo-client --lang, the test
    // kit's ClientOptions::Lang, or the module itself).
    static LanguageType Language();
    static void SetLanguage(LanguageType lang);
    // A language by its code ("en", "fr", as LangToSimpleName gives) or its
    // name ("French", as LangName gives), either case; absent for anything else.
    static std::optional<LanguageType> ParseLanguage(std::string_view text);
    // The text used as a format: "{0}", "{1}" ... become the parameters' text
    // forms ("{{" and "}}" are literal braces, "{0,5}" pads). Absent when the
    // lookup is absent; throws I18nFormatException for a malformed placeholder.
    static std::optional<std::string> GetText(LanguageType lang, std::string_view name,
                                              std::span<const std::string> param);
    template <class... Args>
        requires(sizeof...(Args) > 0)
    static std::optional<std::string> GetTextWith(LanguageType lang, std::string_view name, const Args&... args) {
        const std::vector<std::string> param{Sys::ToText(args)...};
        return GetText(lang, name, std::span<const std::string>(param));
    }

    static std::optional<std::vector<std::string>> GetKeys(LanguageType lang);
    // The language's table itself, or nullptr.
    static const Table* GetTable(LanguageType lang);
    // Drop tables (and forget that a language was reported missing).
    static void Clear(LanguageType lang);
    static void ClearAll();

    static std::string LangToSimpleName(LanguageType lang);
    static LanguageType SimpleNameToLang(std::string_view name);
    // "Chinese", "French", ...; the number for values outside the enumeration.
    static std::string LangName(LanguageType lang);

    // Composite formatting as GetText(lang, name, param) applies it.
    static std::string Format(std::string_view format, std::span<const std::string> param);

    static const std::unordered_map<std::string, LanguageType>& SimpleNameToLangMap();

private:
    static std::array<std::optional<Table>, LANG_COUNT>& data();
};

}  // namespace Tech::Velmo::I18n

#pragma once
// Typed scalar properties kept as text values in a text source, one id per
// property. Setting a property to its current text costs no write.
// Getters never fail: missing, empty and unconvertible values give zero.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Persist/Source/ITextSource.h"
#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_lite/Utils/Decimal.h"

namespace Tech::Velmo::Persist {

class VELMO_LITE_API PropsArchive {
public:
    explicit PropsArchive(std::shared_ptr<Source::ITextSource> source) : source_(std::move(source)) {}

    const std::shared_ptr<Source::ITextSource>& Source() const { return source_; }
    void Source(std::shared_ptr<Source::ITextSource> source) { source_ = std::move(source); }

    bool Has(std::string_view id) const { return source_->Has(id); }
    // Update when the stored text differs, Create when there is none.
    void SetValue(std::string_view id, std::optional<std::string_view> value);
    void Delete(std::string_view id);

    // The converter maps a non-empty text to a T or throws.
    template <class T, class Converter>
    T GetValue(std::string_view id, Converter&& converter) const {
        const std::optional<std::string> text = source_->Get(id);
        if (!text || text->empty()) return T{};
        try {
            return converter(*text);
        } catch (...) {
            Logger::Log::Error(std::current_exception(), "Cannot convert property {0} from \"{1}\" to {2}",
                               id, *text, Sys::TypeNames::SimpleName(typeid(T)));
            return T{};
        }
    }

    void SetString(std::string_view id, std::optional<std::string_view> val) { SetValue(id, val); }
    std::optional<std::string> GetString(std::string_view id) const { return source_->Get(id); }
    void SetInt(std::string_view id, std::int32_t val);
    std::int32_t GetInt(std::string_view id) const;
    void SetLong(std::string_view id, std::int64_t val);
    std::int64_t GetLong(std::string_view id) const;
    void SetFloat(std::string_view id, float val);
    float GetFloat(std::string_view id) const;
    void SetDouble(std::string_view id, double val);
    double GetDouble(std::string_view id) const;
    // "True" / "False"; reads "true" or "false" in any case, white space around allowed.
    void SetBool(std::string_view id, bool val);
    bool GetBool(std::string_view id) const;
    void SetDecimal(std::string_view id, const Utils::Decimal& val);
    Utils::Decimal GetDecimal(std::string_view id) const;
    void SetByte(std::string_view id, std::uint8_t val);
    std::uint8_t GetByte(std::string_view id) const;
    // One UTF-16 code unit, stored as its UTF-8 text (a lone surrogate as U+FFFD).
    void SetChar(std::string_view id, char16_t val);
    char16_t GetChar(std::string_view id) const;

    // The text conversions, with '.' as the decimal point whatever the locale.
    // Parsers accept surrounding white space and a leading sign, and throw
    // std::invalid_argument or std::out_of_range.
    static std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);
    static double ParseDouble(std::string_view text);
    static float ParseFloat(std::string_view text);
    static bool ParseBool(std::string_view text);
    static char16_t ParseChar(std::string_view text);
    static std::string FormatFloat(float val);
    static std::string FormatDouble(double val);

private:
    std::shared_ptr<Source::ITextSource> source_;
};

}  // namespace Tech::Velmo::Persist

#pragma once
// The text form of any value, as log lines and dumps print it: objects by
// ToString(), bools as True/False, numbers in the invariant (C) format,
// absent pointers as the empty text, anything else by its type name.

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Sys {

template <class T>
VELMO_LITE_API std::string ToText(const T& value);

namespace detail {
template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
std::string ToText(const T& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_base_of_v<Object, V>) {
        return value.ToString();
    } else if constexpr (std::is_pointer_v<V>) {
        if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
            return value ? std::string(value) : std::string();
        } else {
            return value ? ToText(*value) : std::string();
        }
    } else if constexpr (detail::IsSmartPtr<V>::value) {
        return value ? ToText(*value) : std::string();
    } else if constexpr (detail::IsOptional<V>::value) {
        return value ? ToText(*value) : std::string();
    } else if constexpr (std::is_enum_v<V>) {
        return fmt::format("{}", static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (fmt::is_formattable<V>::value) {
        return fmt::format("{}", value);
    } else {
        return TypeNames::FullNameOf<V>();
    }
}

}  // namespace Tech::Velmo::Sys

#pragma once
// MsgData: the record every message bus carries: a name, a cancel mark and a
// small table of named values that keep their exact types. Typed getters
// check the stored type strictly (an int is never read as a float) and log a
// precise error instead of failing; the caller always gets a value.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/MsgValue.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Msg {

class VELMO_LITE_API MsgData : public Sys::Object {
public:
    explicit MsgData(std::string msgName) : Name(std::move(msgName)) {}

    // MsgData(name, k1, v1, ..., k5, v5): SetData for each pair in order, so a
    // repeated key keeps the later value.
    template <class K, class V, class... Rest>
    requires(sizeof...(Rest) % 2 == 0 && sizeof...(Rest) <= 8)
        MsgData(std::string msgName, K&& k1, V&& v1, Rest&&... rest)
        : Name(std::move(msgName)) {
        setPairs(std::forward<K>(k1), std::forward<V>(v1), std::forward<Rest>(rest)...);
    }

    // The message name; handlers are registered under it.
    std::string Name;
    // Set by a handler to stop the delivery of this message.
    bool IsCanceled = false;

    // Stores or replaces the value under the key; returns this record.
    template <class V>
    MsgData& SetData(std::string_view propName, V&& value) {
        if constexpr (std::is_same_v<std::decay_t<V>, MsgValue>) {
            return setValue(propName, std::forward<V>(value));
        } else if constexpr (std::is_same_v<std::decay_t<V>, std::nullptr_t>) {
            return setValue(propName, MsgValue());
        } else {
            return setValue(propName, MsgValue::Of(std::forward<V>(value)));
        }
    }

    // The value under the key (possibly null); a missing key logs an error
    // and gives the null value. The reference lives until the record changes.
    const MsgValue& GetData(std::string_view propName) const;

    // The value as exactly T (for T = shared_ptr<C>: C or a class derived
    // from it); T's default when missing, null or of another type. Missing
    // keys and wrong types are logged, null values are not.
    template <class T>
    T GetData(std::string_view propName) const {
        const MsgValue& v = GetData(propName);
        if (v.IsNull()) return T{};
        if constexpr (detail::IsSharedPtr<T>::value) {
            using C = typename detail::IsSharedPtr<T>::Element;
            if (auto p = v.GetShared<C>()) return p;
            logTypeError(propName, detail::ValueNames<std::remove_cv_t<C>>::Full(), v);
            return T{};
        } else {
            if (const T* p = v.Get<T>()) return *p;
            logTypeError(propName, detail::ValueNames<T>::Full(), v);
            return T{};
        }
    }

    int GetInt(std::string_view propName) const { return GetData<int>(propName); }
    float GetFloat(std::string_view propName) const { return GetData<float>(propName); }
    double GetDouble(std::string_view propName) const { return GetData<double>(propName); }
    std::string GetString(std::string_view propName) const { return GetData<std::string>(propName); }

    // Whether the key is present (also when its value is null). Never logs.
    bool HasData(std::string_view propName) const { return find(propName) != nullptr; }

    // Number of keys.
    std::size_t Size() const { return props_.size(); }

    // "MsgData(Tap,x=3)": the name, then ",key=value" for every entry.
    std::string ToString() const override;

private:
    template <class K, class V, class... Rest>
    void setPairs(K&& k, V&& v, Rest&&... rest) {
        SetData(std::string_view(k), std::forward<V>(v));
        if constexpr (sizeof...(Rest) > 0) setPairs(std::forward<Rest>(rest)...);
    }

    MsgData& setValue(std::string_view propName, MsgValue value);
    const MsgValue* find(std::string_view propName) const;
    void logTypeError(std::string_view propName, const std::string& wanted, const MsgValue& real) const;

    // A handful of keys per message: a flat table beats hashing.
    std::vector<std::pair<std::string, MsgValue>> props_;
};

}  // namespace Tech::Velmo::Msg
